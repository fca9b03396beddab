#pragma once

#include "vorn/runner/engine/result_channel.h"
#include "vorn/runner/process/fork_server.h"
#include "vorn/runner/records/run_options.h"
#include "vorn/runner/records/test_entry_parts.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vorn::runner {

struct RunningProcess;

// Runs each test in a process of its own (VORN_TEST_ISOLATION=process). A fork server, started
// while the runner has one thread, forks one child per test; the child runs the test on a thread
// as the runner would, with its standard output and error going to a pipe, and writes its result
// to a second pipe. A collector thread reads both pipes and the server's reports of ended
// children, ends children that pass the time limit, and sends one result per test on the run's
// channel: the child's own, or a failure that says how its process ended.
class TestProcesses {
public:
  // Starts the fork server. Call while the process has one thread; `options` and `entries` must
  // stay as they are for as long as the object lives (the server's children run them).
  [[nodiscard]] static std::expected<std::unique_ptr<TestProcesses>, std::string>
  start(const RunOptions& options, std::span<const TestEntry> entries);

  // Ends every child and the server.
  ~TestProcesses();
  TestProcesses(const TestProcesses&) = delete;
  TestProcesses& operator=(const TestProcesses&) = delete;

  // Whether the entry runs in a process of its own: every test that is run, but no ignored entry
  // and no measured benchmark.
  [[nodiscard]] static bool runs_in_process(const TestEntry& entry, bool force_ignore);

  // From now on results go to `channel`; starts the collector.
  void begin_run(ResultSender channel);
  // Starts the entry's process; exactly one result for it comes on the channel.
  void start_test(std::uint64_t id, std::shared_ptr<const TestEntry> entry);
  // Ends the children still running (a stopped run abandons them) and the collector.
  void end_run();

  // What a test's process runs; public for the server's child function.
  struct ChildContext {
    const RunOptions* options = nullptr;
    std::span<const TestEntry> entries;
    std::unordered_map<std::string_view, std::size_t> index_by_name;
  };

private:
  TestProcesses(const RunOptions& options, std::span<const TestEntry> entries);

  void collect();
  void fail_now(std::uint64_t id, const std::shared_ptr<const TestEntry>& entry,
                std::string message);

  ChildContext context_;
  std::optional<ForkServer> server_;
  ResultSender channel_;
  std::mutex mutex_;
  std::vector<RunningProcess> started_; // handed to the collector under the mutex
  bool stopping_ = false;
  int wake_read_ = -1;
  int wake_write_ = -1;
  std::thread collector_;
};

} // namespace vorn::runner
