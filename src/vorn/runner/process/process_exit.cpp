#include "vorn/runner/process/process_exit.h"

#include "vorn/runner/process/signal_action.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <unistd.h>

namespace vorn::runner {

namespace {

std::atomic<void (*)() noexcept> exit_cleanup{nullptr};

} // namespace

void set_exit_cleanup(void (*cleanup)() noexcept) noexcept {
  exit_cleanup.store(cleanup);
}

void run_exit_cleanup() noexcept {
  if (void (*cleanup)() noexcept = exit_cleanup.load()) {
    cleanup();
  }
}

void exit_process(int status) noexcept {
  // A write below is a cancellation point; a cancelled thread must not start unwinding here.
  ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  try {
    std::cout.flush();
    std::cerr.flush();
  } catch (...) { // NOLINT(bugprone-empty-catch): nothing can be reported any more
  }
  std::fflush(nullptr);
  run_exit_cleanup();
  ::_exit(status);
}

} // namespace vorn::runner

namespace vorn::runner {

void exit_by_signal(int signal) noexcept {
  restore_default_action(signal);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

} // namespace vorn::runner
