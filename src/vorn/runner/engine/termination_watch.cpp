#include "vorn/runner/engine/termination_watch.h"

#include "vorn/runner/process/blocked_signals.h"
#include "vorn/runner/process/retry.h"
#include "vorn/runner/process/signal_action.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace vorn::runner {

namespace {

constexpr std::array kWatchedSignals{SIGINT, SIGTERM};

// Read by the handler, which may run on any thread, also in a child that a test forked.
std::atomic<int> signal_pipe{-1};
std::atomic<pid_t> watching_process{0};

// The actions the watch replaced, put back when it ends.
std::array<struct sigaction, kWatchedSignals.size()> previous_actions{};
std::array<bool, kWatchedSignals.size()> caught{};

// Only async-signal-safe calls: sigaction, getpid, raise, write.
void on_termination_signal(int signal) {
  const int saved_errno = errno;
  for (const int watched : kWatchedSignals) {
    restore_default_action(watched);
  }
  if (::getpid() != watching_process.load(std::memory_order_relaxed)) {
    // A forked child of a test has no run to report: it ends as it would have without the watch
    // (the signal is blocked while its handler runs, and is delivered on return).
    ::raise(signal);
  } else {
    const auto byte = static_cast<char>(signal);
    (void)::write(signal_pipe.load(std::memory_order_relaxed), &byte, 1);
  }
  errno = saved_errno;
}

} // namespace

TerminationWatch::TerminationWatch() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
    return; // signals keep their actions: the run ends by them as it always did
  }
  read_end_ = ends[0];
  write_end_ = ends[1];
  // The waiting thread is started with both signals blocked, so that they are never delivered
  // to it: a handler held back until its read returns would wait for itself.
  try {
    const BlockedSignals blocked({SIGINT, SIGTERM});
    waiter_ = std::thread([this] { wait_for_signal(); });
  } catch (const std::system_error&) {
    ::close(read_end_);
    ::close(write_end_);
    return; // no thread to spare: as without a pipe
  }
  signal_pipe.store(write_end_, std::memory_order_relaxed);
  watching_process.store(::getpid(), std::memory_order_relaxed);

  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  for (const int watched : kWatchedSignals) {
    sigaddset(&action.sa_mask, watched);
  }
  action.sa_flags = SA_RESTART;
  for (std::size_t index = 0; index < kWatchedSignals.size(); ++index) {
    struct sigaction& previous = previous_actions[index];
    ::sigaction(kWatchedSignals[index], nullptr, &previous);
    caught[index] = previous.sa_handler != SIG_IGN;
    if (caught[index]) {
      ::sigaction(kWatchedSignals[index], &action, nullptr);
    }
  }
}

TerminationWatch::~TerminationWatch() {
  stop();
}

void TerminationWatch::stop() {
  if (!waiter_.joinable()) {
    return;
  }
  for (std::size_t index = 0; index < kWatchedSignals.size(); ++index) {
    if (caught[index]) {
      ::sigaction(kWatchedSignals[index], &previous_actions[index], nullptr);
    }
  }
  // A zero byte ends the waiting thread when no signal did.
  const char stop = 0;
  (void)retry_on_interrupt([&] { return ::write(write_end_, &stop, 1); });
  waiter_.join();
  signal_pipe.store(-1, std::memory_order_relaxed);
  ::close(read_end_);
  ::close(write_end_);
  channel_.reset();
}

void TerminationWatch::wait_for_signal() {
  char byte = 0;
  if (retry_on_interrupt([&] { return ::read(read_end_, &byte, 1); }) != 1 || byte == 0) {
    return;
  }
  const std::lock_guard lock(mutex_);
  signal_ = static_cast<unsigned char>(byte);
  if (channel_) {
    channel_->interrupt();
  }
}

void TerminationWatch::interrupt_on_signal(std::shared_ptr<ResultChannel> channel) {
  const std::lock_guard lock(mutex_);
  channel_ = std::move(channel);
  if (signal_ != 0 && channel_) {
    channel_->interrupt();
  }
}

int TerminationWatch::received_signal() const {
  const std::lock_guard lock(mutex_);
  return signal_;
}

} // namespace vorn::runner
