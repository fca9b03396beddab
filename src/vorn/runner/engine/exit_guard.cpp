#include "vorn/runner/engine/exit_guard.h"

#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/process/process_exit.h"
#include "vorn/runner/process/process_start.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>

namespace vorn::runner {

namespace {

std::atomic<bool> run_in_progress{false};

// Trivially destructible, so that threads pay nothing at their end for it.
thread_local std::string_view running_test;

void on_unrequested_exit() {
  // A child process that a test forked exits as it asks, silently: the run is its parent's.
  if (is_forked_child() || !run_in_progress.exchange(false)) {
    return;
  }
  const std::string_view name = running_test;
  if (name.empty()) {
    (void)write_all(STDERR_FILENO, "error: the process exited before the run finished\n");
  } else {
    std::string line = "error: test ";
    line.append(name);
    line.append(" exited the process before the run finished\n");
    (void)write_all(STDERR_FILENO, line);
  }
  exit_process(kFailureExitStatus);
}

} // namespace

void arm_exit_guard() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    std::atexit(on_unrequested_exit);
    std::at_quick_exit(on_unrequested_exit);
  });
  run_in_progress.store(true);
}

void disarm_exit_guard() noexcept {
  run_in_progress.store(false);
}

RunningTestScope::RunningTestScope(std::string_view name) noexcept
    : previous_(std::exchange(running_test, name)) {}

RunningTestScope::~RunningTestScope() {
  running_test = previous_;
}

} // namespace vorn::runner
