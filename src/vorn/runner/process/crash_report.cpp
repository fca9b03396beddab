/*
 * Reports the first crash of the process and then lets the signal end it. The handler tells
 * crashes from signals sent from outside, passes crashes to report_crash, and in both cases sends
 * the signal again with its default action. The shared state is atomic, since the handler may run
 * on any thread at any moment.
 */
#include "vorn/runner/process/crash_report.h"

#include "vorn/runner/process/signal_action.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <unistd.h>

namespace vorn::runner {

namespace {

std::atomic<CrashReporter> installed_reporter{nullptr};
std::atomic<bool> crash_reported{false};
std::atomic<bool> abort_explained{false};

bool raised_by_this_process(const siginfo_t* info) {
  return (info->si_code == SI_TKILL || info->si_code == SI_USER) && info->si_pid == ::getpid();
}

void on_crash_signal(int signal, siginfo_t* info, void*) {
  // A fault or trap has si_code > 0. SIGABRT counts when abort() (or raise) sent it from inside
  // the process; the same signal from elsewhere ends the process silently, as without us.
  const bool crashed = info->si_code > 0 || (signal == SIGABRT && raised_by_this_process(info) &&
                                             !abort_explained.load(std::memory_order_acquire));
  if (crashed) {
    report_crash(signal);
  }
  end_by_default_action(signal);
}

} // namespace

void install_crash_reporter(CrashReporter reporter) noexcept {
  // The reporter is stored before any handler is in place to need it. A later call only swaps the
  // reporter, as the handlers are already set.
  if (installed_reporter.exchange(reporter, std::memory_order_acq_rel) != nullptr) {
    return;
  }
  struct sigaction action {};
  action.sa_sigaction = on_crash_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ::sigemptyset(&action.sa_mask);
  for (const int signal : {SIGABRT, SIGFPE, SIGILL, SIGTRAP}) {
    ::sigaction(signal, &action, nullptr);
  }
}

void report_crash(int signal) noexcept {
  const CrashReporter reporter = installed_reporter.load(std::memory_order_acquire);
  // The reporter is tested first, so a crash without one does not use up the single report.
  if (reporter != nullptr && !crash_reported.exchange(true, std::memory_order_acq_rel)) {
    reporter(signal);
  }
}

void abort_without_crash_report() noexcept {
  // Set before abort(), whose SIGABRT enters the handler and must find the flag there.
  abort_explained.store(true, std::memory_order_release);
  std::abort();
}

void end_by_default_action(int signal) noexcept {
  // Has to come before the signal is sent; otherwise the handler would run again.
  restore_default_action(signal);
  ::pthread_kill(::pthread_self(), signal);
}

const char* crash_signal_name(int signal) noexcept {
  switch (signal) {
  case SIGSEGV:
    return "SIGSEGV";
  case SIGBUS:
    return "SIGBUS";
  case SIGFPE:
    return "SIGFPE";
  case SIGILL:
    return "SIGILL";
  case SIGTRAP:
    return "SIGTRAP";
  case SIGABRT:
    return "SIGABRT";
  default:
    return "";
  }
}

} // namespace vorn::runner
