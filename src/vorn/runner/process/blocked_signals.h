#pragma once

#include <csignal>
#include <initializer_list>

namespace vorn::runner {

// Blocks signals on the calling thread for as long as it lives, so that a thread started meanwhile
// starts with them blocked: a thread that sits in a blocking system call for long should never be
// the one a process signal is delivered to (some runtimes, such as ThreadSanitizer's, hold a
// signal back until the thread it landed on leaves its system call).
class BlockedSignals {
public:
  explicit BlockedSignals(std::initializer_list<int> signals) noexcept {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : signals) {
      sigaddset(&blocked, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~BlockedSignals() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;

private:
  sigset_t previous_{};
};

} // namespace vorn::runner
