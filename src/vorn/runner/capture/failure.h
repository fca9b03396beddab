#pragma once

#include "vorn/runner/process/thread_start.h"

#include <any>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

#include <cxxabi.h>

namespace vorn::runner {

class CaptureBuffer;
class TestScope;

// Where a failure report says it was raised: a call site, or a place such as a test's registered
// name when no call site would tell the reader anything.
struct SourcePosition {
  std::string_view file;
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  constexpr SourcePosition(std::string_view file, std::uint64_t line, std::uint64_t column)
      : file(file), line(line), column(column) {}
  constexpr SourcePosition(const std::source_location& location)
      : file(location.file_name()), line(location.line()), column(location.column()) {}
};

// What a failure report carries: owned text, fixed text, or a value of another type.
class FailurePayload {
public:
  struct OtherValue {
    std::any value;
    std::string type_name; // one line identifying the value's type
  };

  FailurePayload(std::string owned) : storage_(std::move(owned)) {}
  FailurePayload(std::string_view fixed) : storage_(fixed) {}
  FailurePayload(const char* fixed) : storage_(std::string_view(fixed)) {}
  FailurePayload(OtherValue other) : storage_(std::move(other)) {}

  bool is_text() const { return storage_.index() != 2; }
  // The text of a text payload; empty for other values.
  std::string_view text() const;
  // The type identification of a value that is not text.
  std::string_view type_name() const;
  const std::any* other_value() const;

private:
  std::variant<std::string, std::string_view, OtherValue> storage_;
};

// Shown in the standard failure report in place of a payload that is not text.
inline constexpr std::string_view kNonTextPayloadText = "failure value that is not text";

// The demangled name of a type, for non-text payloads.
std::string demangled_type_name(const std::type_info& type);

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

// Writes the standard failure report, then ends the current body: by throwing FailureSignal, or,
// on the main thread outside any catch_failure, by ending the process with status 101.
[[noreturn]] void raise_failure(FailurePayload payload,
                                std::source_location location = std::source_location::current());

// Any other value as payload.
template <class Value>
requires(!std::is_convertible_v<Value, std::string_view> &&
         !std::is_convertible_v<Value, std::string> &&
         !std::is_same_v<std::decay_t<Value>, FailurePayload>)
    [[noreturn]] void raise_failure(
        Value value, std::source_location location = std::source_location::current()) {
  std::string type_name = demangled_type_name(typeid(Value));
  raise_failure(
      FailurePayload(FailurePayload::OtherValue{std::any(std::move(value)), std::move(type_name)}),
      location);
}

// The payload of an exception that is not a failure report: the text of a std::exception,
// otherwise a non-text value named by the exception's type.
FailurePayload payload_of_exception(std::exception_ptr error);

// The what() text of an exception, or a text naming its type when what() gives a null pointer.
std::string exception_text(const std::exception& exception);

namespace detail {
// Counts the catch_failure frames active on this thread.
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

template <class T> using CatchResult = std::expected<T, FailurePayload>;

// Runs a body and gives its normal result, or the payload of the failure report that ended it.
// A C++ exception of any other type is treated as a failure report raised at `position` (by
// default the call of catch_failure), with the exception's what() as its text.
template <class Body>
[[nodiscard]] auto catch_failure(Body&& body,
                                 SourcePosition position = std::source_location::current())
    -> CatchResult<std::invoke_result_t<Body&>> {
  using Result = std::invoke_result_t<Body&>;
  detail::CatchScope scope;
  try {
    if constexpr (std::is_void_v<Result>) {
      body();
      return {};
    } else {
      return body();
    }
  } catch (FailureSignal& signal) {
    detail::forget_unwinding_report();
    detail::take_failure(signal);
    return std::unexpected(std::move(signal.payload()));
  } catch (...) {
    std::exception_ptr error = std::current_exception();
    if (!error) {
      // Not a C++ exception: the forced unwinding of pthread_exit or of a cancellation, which
      // must go on to the thread's end. (Caught here rather than by its type, because the
      // runtime hands out a null reference for it.)
      throw;
    }
    return std::unexpected(detail::payload_from_foreign_exception(std::move(error), position));
  }
}

} // namespace vorn::runner
