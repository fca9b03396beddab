#pragma once

#include "vorn/runner/capture/skip_signal.h"
#include "vorn/runner/failure.h"
#include "vorn/runner/process/thread_start.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::runner {

class CaptureBuffer;
class TestScope;

// Shown in the standard failure report in place of a payload that is not text.
inline constexpr std::string_view kNonTextPayloadText = "failure value that is not text";

using internal::demangled_type_name;

// The runner's failure exception. Raised only through raise_failure; caught by catch_failure.
// It deliberately does not derive from std::exception, so ordinary handlers do not swallow it;
// one that escapes a thread ends only that thread, its report already written.
class FailureSignal : public ThreadEndingSignal {
public:
  FailureSignal(FailurePayload payload, SourcePosition location)
      : payload_(std::move(payload)), location_(location) {}

  FailurePayload& payload() { return payload_; }
  const FailurePayload& payload() const { return payload_; }
  const SourcePosition& location() const { return location_; }

  // Where the standard report was written, so that an uncatchable failure can move it to
  // standard error instead of leaving it among the captured bytes.
  struct ReportPlacement {
    std::weak_ptr<CaptureBuffer> buffer; // empty when the report went to standard error
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  ReportPlacement& placement() { return placement_; }

  // The running test against which the failure is recorded until a catch_failure takes it.
  struct TestRecord {
    std::shared_ptr<TestScope> scope;
    std::uint64_t token = 0;
  };
  TestRecord& test_record() { return test_record_; }

private:
  FailurePayload payload_;
  SourcePosition location_;
  ReportPlacement placement_;
  TestRecord test_record_;
};

// The payload of an exception that is not a failure report: the text of a std::exception,
// otherwise a non-text value named by the exception's type.
FailurePayload payload_of_exception(std::exception_ptr error);

// The what() text of an exception, or a text naming its type when what() gives a null pointer.
std::string exception_text(const std::exception& exception);

namespace detail {
// Counts the catch_failure frames active on this thread: raise_failure on the main thread ends
// the process only outside all of them.
class CatchScope {
public:
  CatchScope() noexcept;
  ~CatchScope();
  CatchScope(const CatchScope&) = delete;
  CatchScope& operator=(const CatchScope&) = delete;
};

// Turns a foreign exception that escaped a body into a payload, writing the standard report.
FailurePayload payload_from_foreign_exception(std::exception_ptr error,
                                              const SourcePosition& position);

// Called where a failure report is caught: it no longer unwinds.
void forget_unwinding_report() noexcept;

// Called where a failure report is caught on purpose: it no longer counts against its test.
void take_failure(FailureSignal& signal) noexcept;

// raise_failure for the checks: the same, but marked as a check's failure, which where no
// exception can leave ends only its thread (see the terminate handler).
[[noreturn]] void raise_check_failure(FailurePayload payload, SourcePosition location);

// A non-fatal check's failure: the standard report is written and the failure recorded against
// the running test, which goes on and fails at its end. Where no test runs, it is raised as a
// fatal check's failure would be. Inside failure_text_of it is only collected there.
void record_check_failure(FailurePayload payload, SourcePosition location);
// A failed check (check_...): raises its failure report, or, while an exception that is not a
// failure report unwinds through a destructor of a running test, records it and returns.
void fail_check_where_it_can(FailurePayload payload, SourcePosition location);

// True when the failure that the calling thread raised last came from a check, and was not
// raised while another unwound.
bool last_failure_ends_only_its_thread() noexcept;
} // namespace detail

namespace detail {
// The handlers of catch_failure around `call`: a failure report, or another C++ exception (taken
// as raised at `position`), ends it and leaves its payload in `failure`. The forced unwinding of
// a thread exit goes on.
template <class Call>
void call_catching_failure_inline(Call&& call, const SourcePosition& position,
                                  std::optional<FailurePayload>& failure) {
  CatchScope scope;
  try {
    call();
  } catch (FailureSignal& signal) {
    forget_unwinding_report();
    take_failure(signal);
    failure.emplace(std::move(signal.payload()));
  } catch (const SkipSignal&) {
    throw; // a skip ends the test, not only the body
  } catch (...) {
    std::exception_ptr error = std::current_exception();
    if (!error) {
      // Not a C++ exception: the forced unwinding of pthread_exit or of a cancellation, which
      // must go on to the thread's end. (Caught here rather than by its type, because the
      // runtime hands out a null reference for it.)
      throw;
    }
    failure.emplace(payload_from_foreign_exception(std::move(error), position));
  }
}

// catch_failure compiled into its caller: the run engine's form, on the path of every test.
template <class Body> auto catch_failure_inline(Body&& body, const SourcePosition& position) {
  return internal::catch_failure_with(body, [&position](auto&& call, auto& failure) {
    call_catching_failure_inline(call, position, failure);
  });
}
} // namespace detail

// Where the report of the failure that the calling thread raised last and that has not been
// caught yet was written. When a second failure is raised while the first unwinds (in a
// destructor), the process ends in std::terminate with no current exception, and this is how
// the terminate handler still finds the report of the failure that ended it. Null when none.
const FailureSignal::ReportPlacement* unwinding_report() noexcept;

} // namespace vorn::runner
