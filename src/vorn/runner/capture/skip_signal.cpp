/*
 * Ends the calling body by throwing a SkipSignal, once the running test's scope has recorded the
 * reason or, without a scope, while a SkipCatchScope is open on this thread. Otherwise the
 * misplaced skip is raised as a failure report.
 */
#include "vorn/runner/capture/skip_signal.h"

#include "vorn/runner/capture/failure.h"
#include "vorn/runner/capture/test_scope.h"

#include <cstdint>

namespace vorn::runner {

namespace {

// A count rather than a flag, so that closing the inner of two nested scopes (2 to 1) still leaves
// skips allowed on this thread.
constinit thread_local std::uint32_t skip_catch_depth = 0;

[[noreturn]] void raise_misplaced_skip(std::string_view where, std::string_view reason,
                                       SourcePosition location) {
  std::string text = "skip(\"";
  text.append(reason);
  text.append("\") was called ");
  text.append(where);
  raise_failure(std::move(text), location);
}

} // namespace

detail::SkipCatchScope::SkipCatchScope() noexcept {
  ++skip_catch_depth;
}

detail::SkipCatchScope::~SkipCatchScope() {
  --skip_catch_depth;
}

void skip(std::string_view reason, SourcePosition location) {
  if (TestScope* const scope = current_test_scope(); scope != nullptr) {
    if (!scope->record_skip(reason)) {
      // Like a failure raised then: reported as late, and the run does not pass.
      raise_misplaced_skip("after its test had finished", reason, location);
    }
  } else if (skip_catch_depth == 0) {
    raise_misplaced_skip("where no test runs", reason, location);
  }
  throw SkipSignal(std::string(reason));
}

} // namespace vorn::runner
