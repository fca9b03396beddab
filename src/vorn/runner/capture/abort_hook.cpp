#include "vorn/runner/capture/abort_hook.h"

#include "vorn/runner/capture/capture_buffer.h"
#include "vorn/runner/capture/captured_output.h"
#include "vorn/runner/capture/failure.h"
#include "vorn/runner/capture/failure_report.h"
#include "vorn/runner/capture/test_scope.h"
#include "vorn/runner/process/crash_report.h"
#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/process/stdout_lock.h"
#include "vorn/runner/process/thread_identity.h"
#include "vorn/runner/process/thread_start.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace vorn::runner {

namespace {

std::atomic<bool> abort_hook_installed{false};

constexpr std::string_view kAbortLine = "thread caused non-unwinding panic. aborting.\n";

// The failure that reached std::terminate, if it was one of ours.
FailureSignal* current_failure_signal() {
  const std::exception_ptr error = std::current_exception();
  if (!error) {
    return nullptr;
  }
  try {
    std::rethrow_exception(error);
  } catch (FailureSignal& signal) {
    return &signal; // the exception object lives as long as the exception_ptr above
  } catch (...) {
    return nullptr;
  }
}

// A failed check in a test where no exception can leave (a destructor, a noexcept function)
// ends in std::terminate, with its report written and the failure recorded against the test.
// Ending the process for it would lose the run; instead only the thread that raised it ends, and
// the test fails. Not on the main thread, and not for raise_failure or a check that failed while
// another failure unwound: those keep the non-unwinding path.
bool ends_only_its_thread(const FailureSignal* signal, const std::exception_ptr& error) {
  const bool failure_in_flight = signal != nullptr || (!error && unwinding_report() != nullptr);
  return failure_in_flight && detail::last_failure_ends_only_its_thread() &&
         current_test_scope() != nullptr && !is_main_thread();
}

// What an exception that left a thread of a test (a std::thread's function, a noexcept function)
// says in the test's report: there is no place in the user's code to name for it.
FailurePayload escaped_exception_payload(const std::exception_ptr& error) {
  std::string text = "an exception escaped a thread of the test";
  const FailurePayload thrown = payload_of_exception(error);
  if (thrown.is_text()) {
    text.append(": ").append(thrown.text());
  } else {
    text.append(": an exception of type `").append(thrown.type_name()).append("`");
  }
  return FailurePayload(std::move(text));
}

[[noreturn]] void on_terminate() noexcept {
  const std::exception_ptr error = std::current_exception();
  FailureSignal* signal = current_failure_signal();
  if (ends_only_its_thread(signal, error)) {
    current_test_scope()->thread_abandoned();
    end_thread_without_unwinding();
  }
  // Any other exception on a thread of a running test fails that test, placed at its name, and
  // ends only that thread: the run goes on.
  if (TestScope* scope = current_test_scope();
      signal == nullptr && error && scope != nullptr && !is_main_thread()) {
    detail::record_check_failure(escaped_exception_payload(error), scope->position());
    scope->thread_abandoned();
    end_thread_without_unwinding();
  }
  // Hold the report lock until the process ends, so no other report interleaves with ours.
  report_lock().lock();
  const bool hook = abort_hook_installed.load();

  CaptureHandle buffer;
  if (hook) {
    // Held until the process ends as well: no report line may follow the captured bytes.
    stdout_lock().lock();
    buffer = set_capture(nullptr);
  }
  // The report text that still has to reach standard error, when it was already formatted.
  // Without a current exception, the failure that ended the process may be one raised while
  // another unwound (in a destructor), which std::terminate does not make current.
  const FailureSignal::ReportPlacement* placement =
      signal != nullptr ? &signal->placement() : (error ? nullptr : unwinding_report());
  std::string moved_report;
  bool report_written = false;
  if (placement != nullptr) {
    const CaptureHandle report_buffer = placement->buffer.lock();
    if (hook && report_buffer && report_buffer == buffer) {
      // The report was written optimistically into the buffer; it belongs on standard error,
      // after the bytes captured before it, and is left out of them.
      moved_report = buffer->copy_range(placement->offset, placement->length);
    }
    report_written = moved_report.empty();
  }
  if (buffer && !buffer->lock_failed()) {
    if (const CapturedOutput* bytes = buffer->bytes_for_last_report()) {
      const std::size_t skip_begin = moved_report.empty() ? bytes->size() : placement->offset;
      const std::size_t skip_end =
          moved_report.empty() ? bytes->size() : placement->offset + placement->length;
      (void)bytes->write_range(STDOUT_FILENO, 0, skip_begin);
      (void)bytes->write_range(STDOUT_FILENO, skip_end, bytes->size());
    }
  }
  if (!moved_report.empty()) {
    (void)write_all(STDERR_FILENO, moved_report);
  } else if (!report_written && error) {
    // Any other exception that reaches std::terminate is reported like a failure: placed at the
    // running test's name when there is one (a test on the main thread), as on the test's other
    // threads; only outside every test at the one place the runner knows, here.
    if (const TestScope* scope = current_test_scope()) {
      write_failure_report_to_stderr_locked(escaped_exception_payload(error), scope->position(),
                                            false);
    } else {
      static constexpr SourcePosition kUnknownLocation = VORN_INTERNAL_CALL_SITE;
      write_failure_report_to_stderr_locked(payload_of_exception(error), kUnknownLocation, false);
    }
  }
  (void)write_all(STDERR_FILENO, kAbortLine);
  abort_without_crash_report();
}

} // namespace

void install_terminate_handler() {
  std::set_terminate(on_terminate);
}

void install_abort_hook() {
  install_terminate_handler();
  abort_hook_installed.store(true);
}

void restore_default_report() {
  abort_hook_installed.store(false);
}

} // namespace vorn::runner

namespace {

// Runs before main, beside the process layer's start-up, so that even a failure before main is
// reported the runner's way.
void install_terminate_handler_before_main() {
  vorn::runner::install_terminate_handler();
}

// Not const, for the reason given at the process start-up's entry (process_start.cpp).
[[gnu::section(".init_array"),
  gnu::used]] void (*install_terminate_handler_entry)() = install_terminate_handler_before_main;

} // namespace
