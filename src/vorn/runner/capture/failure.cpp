#include "vorn/runner/capture/failure.h"

#include "vorn/runner/capture/capture_buffer.h"
#include "vorn/runner/capture/failure_report.h"
#include "vorn/runner/capture/test_scope.h"
#include "vorn/runner/capture/unwind_search.h"
#include "vorn/runner/process/process_exit.h"
#include "vorn/runner/process/thread_identity.h"
#include "vorn/runner/process/thread_local_slot.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <optional>
#include <utility>

namespace vorn::runner {

namespace {
thread_local int active_catch_scopes = 0;

// The placement of the last report raised on this thread while it unwinds, made only when the
// thread raises a failure.
thread_local ThreadLocalSlot<FailureSignal::ReportPlacement> unwinding_slot;
thread_local bool unwinding_known = false;
thread_local bool raising_check = false;
thread_local bool last_from_check = false;

// The failure that failure_text_of collects on this thread, while it runs a callable.
thread_local std::optional<std::string>* collected_failure = nullptr;

std::string text_of(const FailurePayload& payload) {
  return payload.is_text()
             ? std::string(payload.text())
             : std::string(kNonTextPayloadText) + " (" + std::string(payload.type_name()) + ")";
}

FailureSignal::ReportPlacement& unwinding_placement() {
  return unwinding_slot.get();
}
} // namespace

const FailureSignal::ReportPlacement* unwinding_report() noexcept {
  return unwinding_known ? &unwinding_placement() : nullptr;
}

std::string_view FailurePayload::text() const {
  if (const auto* owned = std::get_if<std::string>(&storage_)) {
    return *owned;
  }
  if (const auto* fixed = std::get_if<std::string_view>(&storage_)) {
    return *fixed;
  }
  return {};
}

std::string_view FailurePayload::type_name() const {
  if (const auto* other = std::get_if<OtherValue>(&storage_)) {
    return other->type_name;
  }
  return storage_.index() == 0 ? "std::string" : "std::string_view";
}

const std::any* FailurePayload::other_value() const {
  const auto* other = std::get_if<OtherValue>(&storage_);
  return other != nullptr ? &other->value : nullptr;
}

namespace {

// Writes the standard report of a failure and records it against the running test, if any.
// A failure raised after its test finished is reported on standard error instead.
void report_and_record(FailureSignal& signal, bool nested) {
  const SourcePosition position(signal.location());
  TestScope* scope = current_test_scope();
  std::optional<std::uint64_t> token;
  if (scope != nullptr) {
    token = scope->record(signal.payload());
    if (!token) {
      detail::report_late_failure(*scope, signal.payload(), position, nested);
      return;
    }
    signal.test_record() = {share_current_test_scope(), *token};
  }
  signal.placement() = write_failure_report(signal.payload(), position, nested);
}

} // namespace

void raise_failure(FailurePayload payload, SourcePosition location) {
  // A report raised while this thread is already unwinding from another is nested.
  const bool nested = std::uncaught_exceptions() > 0;
  FailureSignal signal(std::move(payload), location);
  report_and_record(signal, nested);
  last_from_check = std::exchange(raising_check, false) && !nested;
  unwinding_placement() = signal.placement();
  unwinding_known = true;
  if (active_catch_scopes == 0 && is_main_thread()) {
    // Nothing on the main thread catches it: the report is on standard error; end the process.
    exit_process(kFailureExitStatus);
  }
  throw signal;
}

FailurePayload payload_of_exception(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& exception) {
    return FailurePayload(exception_text(exception));
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return FailurePayload(FailurePayload::OtherValue{
        {}, type != nullptr ? demangled_type_name(*type) : std::string("unknown exception")});
  }
}

std::string exception_text(const std::exception& exception) {
  if (const char* text = exception.what()) {
    return text;
  }
  return "an exception of type `" + demangled_type_name(typeid(exception)) +
         "` whose what() gave a null pointer";
}

namespace detail {

void take_failure(FailureSignal& signal) noexcept {
  FailureSignal::TestRecord& record = signal.test_record();
  if (record.scope) {
    record.scope->forget(record.token);
    record.scope.reset();
  }
}

void raise_check_failure(FailurePayload payload, SourcePosition location) {
  raising_check = true;
  raise_failure(std::move(payload), location);
}

void fail_check_where_it_can(FailurePayload payload, SourcePosition location) {
  // In a destructor run by an exception of the code under test, raising would end the process
  // (no exception may leave while another unwinds); that exception ends the test anyway. In a
  // destructor or noexcept function that no exception may leave, raising would end the thread
  // without unwinding its callers, and the locks they hold would stay held. Both record the
  // failure and go on.
  if (current_test_scope() != nullptr) {
    const bool foreign_exception_unwinds = std::uncaught_exceptions() > 0 && !unwinding_known;
    if (foreign_exception_unwinds || raising_would_terminate()) {
      record_check_failure(std::move(payload), location);
      return;
    }
  }
  raise_check_failure(std::move(payload), location);
}

void record_check_failure(FailurePayload payload, SourcePosition location) {
  if (collected_failure != nullptr) {
    if (!collected_failure->has_value()) {
      collected_failure->emplace(text_of(payload));
    }
    return;
  }
  TestScope* scope = current_test_scope();
  if (scope == nullptr) {
    raise_check_failure(std::move(payload), location);
  }
  const bool nested = std::uncaught_exceptions() > 0;
  if (!scope->record(payload)) {
    report_late_failure(*scope, payload, location, nested);
    return;
  }
  (void)write_failure_report(payload, location, nested);
}

bool last_failure_ends_only_its_thread() noexcept {
  return last_from_check;
}

void forget_unwinding_report() noexcept {
  if (unwinding_slot.live()) {
    unwinding_placement() = FailureSignal::ReportPlacement();
  }
  unwinding_known = false;
}

FailurePayload payload_from_foreign_exception(std::exception_ptr error,
                                              const SourcePosition& position) {
  FailurePayload payload = payload_of_exception(std::move(error));
  write_failure_report(payload, position, false);
  return payload;
}

CatchScope::CatchScope() noexcept {
  ++active_catch_scopes;
}
CatchScope::~CatchScope() {
  --active_catch_scopes;
}

} // namespace detail

} // namespace vorn::runner

namespace vorn::internal {

std::string demangled_type_name(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

void call_catching_failure(ErasedCall call, void* body, const runner::SourcePosition& position,
                           std::optional<runner::FailurePayload>& failure) {
  runner::detail::call_catching_failure_inline([call, body] { call(body); }, position, failure);
}

std::optional<std::string> failure_text_of(ErasedCall call, void* body,
                                           const runner::SourcePosition& position) {
  using namespace runner;
  // The reports go to a buffer of their own, so that they stay out of the test's output.
  // Threads that the callable starts collect nothing here: what they print and the failures
  // they raise belong to the test (the outermost capture, when these calls nest).
  const CaptureHandle previous = set_capture(std::make_shared<CaptureBuffer>());
  const CaptureHandle* const outer_new_threads = set_capture_for_new_threads(nullptr);
  set_capture_for_new_threads(outer_new_threads != nullptr ? outer_new_threads : &previous);
  std::optional<std::string> collected;
  std::optional<std::string>* const outer = std::exchange(collected_failure, &collected);
  std::optional<FailurePayload> failure;
  struct Restore {
    const CaptureHandle& previous;
    const CaptureHandle* outer_new_threads;
    std::optional<std::string>* outer;
    ~Restore() {
      collected_failure = outer;
      set_capture_for_new_threads(outer_new_threads);
      set_capture(previous);
    }
  } restore{previous, outer_new_threads, outer};
  detail::call_catching_failure_inline([call, body] { call(body); }, position, failure);
  if (collected) {
    return collected;
  }
  if (failure) {
    return text_of(*failure);
  }
  return std::nullopt;
}

} // namespace vorn::internal
