#pragma once

#include "vorn/runner/records/run_events.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vorn::runner {

// What a test's thread sends when its test ends. The descriptor is shared with the run's entry
// list rather than copied: only the receiver makes the FinishedTest that reports carry.
struct SentResult {
  std::uint64_t id = 0;
  std::shared_ptr<const TestDescriptor> descriptor;
  TestVerdict verdict;
  std::optional<std::chrono::nanoseconds> exec_time;
  CapturedOutput output; // captured bytes, not necessarily UTF-8

  // The finished test, with its own copy of the descriptor; the verdict and output move into it.
  // A skipped test's reason moves into that copy, where the reports read an ignore reason.
  FinishedTest into_finished() && {
    FinishedTest finished{id, *descriptor, std::move(verdict), exec_time, std::move(output)};
    if (auto* ignored = std::get_if<verdict::Ignored>(&finished.verdict);
        ignored != nullptr && ignored->skip_reason) [[unlikely]] {
      finished.descriptor.ignore_reason = StoredText(*std::move(ignored->skip_reason));
      ignored->skip_reason.reset();
    }
    return finished;
  }
};

// Carries finished tests from the test threads to the run loop: unbounded, many senders, one
// receiver. A send never waits for the receiver; results sent after the receiver stopped reading
// stay queued until the last reference to the channel goes.
class ResultChannel {
public:
  ResultChannel() = default;
  // Room for the results one run will send, so that test threads never allocate to send and the
  // receiver may read results where they lie.
  explicit ResultChannel(std::size_t expected_results) { results_.reserve(expected_results); }

  // Queues a result, made in place from its parts.
  void send(std::uint64_t id, std::shared_ptr<const TestDescriptor>&& descriptor,
            TestVerdict&& verdict, std::optional<std::chrono::nanoseconds> exec_time,
            CapturedOutput&& output);
  // Waits without limit for the next result, as the finished test.
  [[nodiscard]] FinishedTest receive();

  // For a channel made with room for every result it will carry: the next result, read where it
  // lies, which stays valid until the next receive. The first waits without limit, the second
  // until the deadline at most; both return null when the channel is interrupted and no result is
  // waiting, the second also when no result came in time.
  [[nodiscard]] SentResult* receive_in_place();
  [[nodiscard]] SentResult* receive_in_place_until(std::chrono::steady_clock::time_point deadline);

  // Wakes the receiver for good: from now on a receive that finds no result returns at once.
  void interrupt();
  [[nodiscard]] bool interrupted() const { return interrupted_.load(std::memory_order_relaxed); }

private:
  std::mutex mutex_;
  std::condition_variable ready_;
  // Results in arrival order; those before `next_` have been received.
  std::vector<SentResult> results_;
  std::size_t next_ = 0;
  std::atomic<bool> interrupted_{false};

  bool has_next() const { return next_ < results_.size(); }
  bool can_return() const { return has_next() || interrupted(); }
  SentResult& take_next();
};

// Shared by the run loop and every test thread, which may outlive the run after a stop.
using ResultSender = std::shared_ptr<ResultChannel>;

} // namespace vorn::runner
