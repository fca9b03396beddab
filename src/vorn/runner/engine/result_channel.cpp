#include "vorn/runner/engine/result_channel.h"

namespace vorn::runner {

void ResultChannel::send(FinishedTest result) {
  {
    std::lock_guard lock(mutex_);
    results_.push_back(std::move(result));
  }
  ready_.notify_one();
}

FinishedTest ResultChannel::receive() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return next_ < results_.size(); });
  return take_next();
}

FinishedTest ResultChannel::take_next() {
  FinishedTest result = std::move(results_[next_++]);
  if (next_ == results_.size() && results_.size() == results_.capacity()) {
    // Everything reserved has been used and received: start over without giving up the room.
    results_.clear();
    next_ = 0;
  }
  return result;
}

std::optional<FinishedTest>
ResultChannel::receive_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (!ready_.wait_until(lock, deadline, [&] { return next_ < results_.size(); })) {
    return std::nullopt;
  }
  return take_next();
}

} // namespace vorn::runner
