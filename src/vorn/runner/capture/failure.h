#pragma once

#include "vorn/runner/failure.h"
#include "vorn/runner/process/thread_start.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <source_location>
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
  FailureSignal(FailurePayload payload, std::source_location location)
      : payload_(std::move(payload)), location_(location) {}

  FailurePayload& payload() { return payload_; }
  const FailurePayload& payload() const { return payload_; }
  const std::source_location& location() const { return location_; }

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
  std::source_location location_;
  ReportPlacement placement_;
  TestRecord test_record_;
};

// The payload of an exception that is not a failure report: the text of a std::exception,
// otherwise a non-text value named by the exception's type.
FailurePayload payload_of_exception(std::exception_ptr error);

// The what() text of an exception, or a text naming its type when what() gives a null pointer.
std::string exception_text(const std::exception& exception);

namespace detail {
// Turns a foreign exception that escaped a body into a payload, writing the standard report.
FailurePayload payload_from_foreign_exception(std::exception_ptr error,
                                              const SourcePosition& position);

// Called where a failure report is caught: it no longer unwinds.
void forget_unwinding_report() noexcept;

// Called where a failure report is caught on purpose: it no longer counts against its test.
void take_failure(FailureSignal& signal) noexcept;

// raise_failure for the checks: the same, but marked as a check's failure, which where no
// exception can leave ends only its thread (see the terminate handler).
[[noreturn]] void raise_check_failure(FailurePayload payload, std::source_location location);

// True when the failure that the calling thread raised last came from a check, and was not
// raised while another unwound.
bool last_failure_ends_only_its_thread() noexcept;
} // namespace detail

// Where the report of the failure that the calling thread raised last and that has not been
// caught yet was written. When a second failure is raised while the first unwinds (in a
// destructor), the process ends in std::terminate with no current exception, and this is how
// the terminate handler still finds the report of the failure that ended it. Null when none.
const FailureSignal::ReportPlacement* unwinding_report() noexcept;

} // namespace vorn::runner
