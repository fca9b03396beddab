/*
 * A first-in, first-out queue that hands finished tests from the threads that ran them to a
 * receiver, with one mutex guarding the queue.
 */
#include "runner/engine/result_channel.h"

namespace vorn::runner {

void ResultChannel::send(FinishedTest result) {
  {
    std::lock_guard lock(mutex_);
    results_.push_back(std::move(result));
  }
  // Notifies after the lock is released, so the woken receiver need not wait for it.
  ready_.notify_one();
}

FinishedTest ResultChannel::receive() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return !results_.empty(); });
  FinishedTest result = std::move(results_.front());
  results_.pop_front();
  return result;
}

std::optional<FinishedTest>
ResultChannel::receive_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // The predicate is checked once more at the deadline, so a result that is already queued is
  // still returned even when the deadline has passed.
  if (!ready_.wait_until(lock, deadline, [&] { return !results_.empty(); })) {
    return std::nullopt;
  }
  FinishedTest result = std::move(results_.front());
  results_.pop_front();
  return result;
}

} // namespace vorn::runner
