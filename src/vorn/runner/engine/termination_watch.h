#pragma once

#include "vorn/runner/engine/result_channel.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vorn::runner {

// Turns the SIGINT or SIGTERM that ends a run (an engine past its time, a user's Ctrl-C) into a
// request that the run loop sees, so that the run can still report what it has before it ends by
// that signal. The signal handler only writes the signal's number into a pipe; a thread of the
// watch waits on the pipe and interrupts the run's result channel, so no work is done inside the
// handler. The first signal puts both signals back to their default action: a second one ends the
// process at once. Signals that were ignored when the watch started stay ignored.
//
// One watch at a time, made and destroyed on the run loop's thread.
class TerminationWatch {
public:
  TerminationWatch();
  // Stops watching, as stop() does.
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

  // The channel to interrupt when a signal comes (at once when one has come already); null for
  // none.
  void interrupt_on_signal(std::shared_ptr<ResultChannel> channel);

  // Puts the signals' previous actions back and ends the waiting thread; from then on a signal
  // acts as it did before the watch, and received_signal() no longer changes.
  void stop();

  // The signal that came, or 0.
  [[nodiscard]] int received_signal() const;

private:
  void wait_for_signal();

  int read_end_ = -1;
  int write_end_ = -1;
  mutable std::mutex mutex_;
  std::shared_ptr<ResultChannel> channel_;
  int signal_ = 0;
  std::thread waiter_;
};

} // namespace vorn::runner
