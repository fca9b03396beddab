#pragma once

#include "vorn/runner/engine/result_channel.h"
#include "vorn/runner/records/run_options.h"
#include "vorn/runner/records/test_entry_parts.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <system_error>

namespace vorn::runner {

// Shown when a test printed more than could be stored, on a thread or in a process of its own:
// for lack of memory, or when the temporary file that takes the output beyond its memory bound
// could not be made or written (`output_not_stored_text`).
inline constexpr std::string_view kOutputNotStoredMessage =
    "the test's output could not be stored (out of memory); what it printed after that is lost";

// The failure of a test whose output could not be stored, by the error that stopped it.
[[nodiscard]] std::string output_not_stored_text(const std::error_code& error);

struct TestTask;

// The thread of a started test. Joining tells whether the thread ended through a failure report
// after it had sent its result; a handle dropped without a join detaches its thread.
class TestThreadHandle {
public:
  TestThreadHandle(pthread_t thread, std::shared_ptr<TestTask> task) noexcept;
  TestThreadHandle(TestThreadHandle&& other) noexcept;
  TestThreadHandle& operator=(TestThreadHandle&& other) noexcept;
  TestThreadHandle(const TestThreadHandle&) = delete;
  ~TestThreadHandle();

  // Waits for the thread to end; true when it ended through a failure report.
  [[nodiscard]] bool join();
  // A copy of what the running test has printed so far (nothing when it is not captured).
  [[nodiscard]] CapturedOutput output_so_far() const;

private:
  pthread_t thread_;
  std::shared_ptr<TestTask> task_;
  bool joinable_ = true;
};

// Starts one entry and makes sure exactly one result for it is sent on the channel: an ignored
// entry's at once, a benchmark's after running it here, a test's from its own thread (whose handle
// is returned) or, when no thread can be had for now, after running it here. The entry is shared,
// not copied: the test's thread keeps it for as long as the test's scope may be reached.
[[nodiscard]] std::optional<TestThreadHandle> run_one(const RunOptions& options, bool force_ignore,
                                                      std::uint64_t id,
                                                      std::shared_ptr<const TestEntry> entry,
                                                      const ResultSender& sender);

// Waits for the entry's thread, if it had one, and fails an Ok verdict when the thread ended
// through a failure report after sending it.
void join_check(std::optional<TestThreadHandle>& handle, TestVerdict& verdict);
inline void join_check(std::optional<TestThreadHandle>& handle, FinishedTest& finished) {
  join_check(handle, finished.verdict);
}

namespace detail {
// Runs on the test thread after its result has been sent; lets tests fail a thread at that point.
using AfterSendHook = void (*)();
// run_one for a copy of `entry`.
[[nodiscard]] std::optional<TestThreadHandle>
run_one_with_hook(const RunOptions& options, bool force_ignore, std::uint64_t id,
                  const TestEntry& entry, const ResultSender& sender, AfterSendHook after_send);
// The minimum stack size of test threads, from its variable on the first call (default 2 MiB).
std::size_t test_stack_size();
// The benchmark's ns per iteration, as the median in whole nanoseconds (at least 1), and the
// throughput bytes * 1000 / ns, saturated.
std::uint64_t mb_per_second(double median_ns, std::uint64_t bytes);
} // namespace detail

} // namespace vorn::runner
