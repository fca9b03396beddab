/*
 * Reports a crash from the crashing thread itself: one line naming the test, or the thread when no
 * test runs on it, and the signal, then the tail of the test's captured output. The installed
 * callback finds the test through the thread's current scope and passes on its capture buffer.
 * Text goes straight to the descriptor, and failed writes are ignored, as nothing better can be
 * done there.
 */
#include "vorn/runner/capture/crash_output.h"

#include "vorn/runner/capture/capture_buffer.h"
#include "vorn/runner/capture/captured_output.h"
#include "vorn/runner/capture/test_scope.h"
#include "vorn/runner/process/crash_report.h"
#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/process/thread_identity.h"

#include <charconv>
#include <span>
#include <string_view>
#include <unistd.h>

namespace vorn::runner {

namespace {

// Async-signal-safe from here on: writes and text made on the stack.
std::string_view decimal(char (&digits)[24], std::uint64_t value) noexcept {
  // The largest 64-bit value has 20 digits, so 24 characters suffice. The view points into the
  // caller's array and holds until that is reused.
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return {digits, static_cast<std::size_t>(end - digits)};
}

void write_err(std::string_view text) noexcept {
  (void)write_all(STDERR_FILENO, text);
}

void write_output_so_far(std::string_view name, CaptureBuffer& buffer) noexcept {
  const CapturedOutput* bytes = buffer.bytes_for_last_report();
  if (bytes == nullptr) {
    write_err("note: the test's captured output could not be read\n");
    return;
  }
  const std::size_t size = bytes->size();
  if (size == 0) {
    return;
  }
  std::size_t shown_from = 0;
  char digits[24];
  write_err("---- ");
  write_err(name);
  write_err(" stdout so far");
  if (size > kCrashOutputLimit) {
    // With 100000 bytes held and a limit of 65536, output starts at 34464, which is also the count
    // left out.
    shown_from = size - kCrashOutputLimit;
    write_err(" (the first ");
    write_err(decimal(digits, shown_from));
    write_err(" bytes left out)");
  }
  write_err(" ----\n");
  (void)bytes->write_range(STDERR_FILENO, shown_from, size);
  char last = '\n';
  // `size` is at least 1 here, so the offset cannot wrap. A failed read also ends the line.
  if (!bytes->read(size - 1, std::span(&last, 1)) || last != '\n') {
    write_err("\n");
  }
}

void report_test_crash(int signal) noexcept {
  const TestScope* scope = current_test_scope();
  char digits[24];
  if (scope != nullptr) {
    write_err("error: test ");
    write_err(scope->name());
  } else {
    write_err("error: thread '");
    write_err(current_thread_name());
    write_err("'");
  }
  write_err(" crashed: signal ");
  write_err(decimal(digits, static_cast<std::uint64_t>(signal)));
  const std::string_view name = crash_signal_name(signal);
  if (!name.empty()) {
    write_err(" (");
    write_err(name);
    write_err(")");
  }
  write_err("\n");
  if (scope != nullptr && scope->capture() != nullptr) {
    write_output_so_far(scope->name(), *scope->capture());
  }
}

} // namespace

void install_test_crash_report() noexcept {
  install_crash_reporter(report_test_crash);
}

} // namespace vorn::runner
