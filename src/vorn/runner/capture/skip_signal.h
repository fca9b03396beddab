#pragma once

#include "vorn/runner/process/thread_start.h"
#include "vorn/runner/skip.h"

#include <string>
#include <utility>

namespace vorn::runner {

// What skip() throws to end the body that called it, after recording the skip in the running
// test's scope. Like a failure report it ends only the thread it escapes from, and the handlers
// that take failure reports (catch_failure, check_throws) let it pass: a skip ends the test.
class SkipSignal : public ThreadEndingSignal {
public:
  explicit SkipSignal(std::string reason) : reason_(std::move(reason)) {}

  std::string& reason() { return reason_; }

private:
  std::string reason_;
};

namespace detail {
// Marks a frame on this thread that takes a SkipSignal where no test scope records it: a
// measured benchmark, which runs on the runner's own thread. Elsewhere without a scope, skip()
// raises a failure report instead.
class SkipCatchScope {
public:
  SkipCatchScope() noexcept;
  ~SkipCatchScope();
  SkipCatchScope(const SkipCatchScope&) = delete;
  SkipCatchScope& operator=(const SkipCatchScope&) = delete;
};
} // namespace detail

} // namespace vorn::runner
