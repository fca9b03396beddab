#pragma once

#include "vorn/runner/records/run_events.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vorn::runner {

// Carries finished tests from the test threads to the run loop: unbounded, many senders, one
// receiver. A send never waits for the receiver; results sent after the receiver stopped reading
// stay queued until the last reference to the channel goes.
class ResultChannel {
public:
  ResultChannel() = default;
  // Room for the results one run will send, so that test threads never allocate to send.
  explicit ResultChannel(std::size_t expected_results) { results_.reserve(expected_results); }

  void send(FinishedTest result);
  // Waits without limit for the next result.
  [[nodiscard]] FinishedTest receive();
  // Waits until the deadline at most; none when no result came in time.
  [[nodiscard]] std::optional<FinishedTest>
  receive_until(std::chrono::steady_clock::time_point deadline);

private:
  std::mutex mutex_;
  std::condition_variable ready_;
  // Results in arrival order; those before `next_` have been received.
  std::vector<FinishedTest> results_;
  std::size_t next_ = 0;

  FinishedTest take_next();
};

// Shared by the run loop and every test thread, which may outlive the run after a stop.
using ResultSender = std::shared_ptr<ResultChannel>;

} // namespace vorn::runner
