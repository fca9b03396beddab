#include "vorn/runner/engine/result_channel.h"

namespace vorn::runner {

void ResultChannel::send(std::uint64_t id, std::shared_ptr<const TestDescriptor>&& descriptor,
                         TestVerdict&& verdict, std::optional<std::chrono::nanoseconds> exec_time,
                         CapturedOutput&& output) {
  {
    std::lock_guard lock(mutex_);
    if (next_ == results_.size() && results_.size() == results_.capacity()) {
      // Everything so far has been received and the room is used up: start over in the same room.
      // (A channel with room for all its results never gets here while a result is being read.)
      results_.clear();
      next_ = 0;
    }
    results_.emplace_back(id, std::move(descriptor), std::move(verdict), exec_time,
                          std::move(output));
  }
  ready_.notify_one();
}

SentResult& ResultChannel::take_next() {
  return results_[next_++];
}

FinishedTest ResultChannel::receive() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return has_next(); });
  // Made under the lock: a later send may reuse the room of a channel of any size.
  return std::move(take_next()).into_finished();
}

SentResult* ResultChannel::receive_in_place() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return can_return(); });
  return has_next() ? &take_next() : nullptr;
}

SentResult* ResultChannel::receive_in_place_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (!ready_.wait_until(lock, deadline, [&] { return can_return(); }) || !has_next()) {
    return nullptr;
  }
  return &take_next();
}

void ResultChannel::interrupt() {
  {
    // Set under the lock, so that a receiver between its check and its wait cannot miss it.
    const std::lock_guard lock(mutex_);
    interrupted_.store(true, std::memory_order_relaxed);
  }
  ready_.notify_all();
}

} // namespace vorn::runner
