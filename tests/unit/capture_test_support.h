#pragma once

#include "vorn/runner/capture/capture_buffer.h"
#include "vorn/runner/capture/failure.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace vorn::runner::testing {

// A body's result, or the payload of the failure report that ended it, and what it printed (the
// standard failure report among it).
template <class Result> struct CapturedRun {
  CatchResult<Result> result;
  std::string captured;
};

// Runs a body under catch_failure with a fresh buffer in the calling thread's capture slot, so
// that its output and failure report stay out of the test log; the slot's content is restored.
template <class Body> auto catch_with_capture(Body&& body) {
  using Result = std::invoke_result_t<Body&>;
  const CaptureHandle buffer = std::make_shared<CaptureBuffer>();
  CaptureHandle previous = set_capture(buffer);
  auto result = catch_failure(body);
  set_capture(std::move(previous));
  return CapturedRun<Result>{std::move(result), buffer->contents()};
}

// The text of the failure report a body raises, or "<no failure>".
template <class Body> std::string failure_text_of(Body&& body) {
  const auto run = catch_with_capture(std::forward<Body>(body));
  return run.result.has_value() ? std::string("<no failure>")
                                : std::string(run.result.error().text());
}

} // namespace vorn::runner::testing
