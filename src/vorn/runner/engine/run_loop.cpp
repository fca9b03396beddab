#include "vorn/runner/engine/run_loop.h"

#include "vorn/runner/engine/run_one.h"
#include "vorn/runner/engine/selection.h"
#include "vorn/runner/engine/sharding.h"

#include <vector>

namespace vorn::runner {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kLongRunningWarning = std::chrono::seconds(60);

enum class PhaseEnd : std::uint8_t { Completed, Stopped };
using PhaseResult = std::expected<PhaseEnd, std::error_code>;

bool stops_run(const RunOptions& options, const TestVerdict& verdict) {
  return options.stop_at_first_failure && is_failure(verdict);
}

// Tells the sink which tests were still running when the run was interrupted.
PhaseResult interrupted(RunEventSink& sink, std::vector<const TestDescriptor*> running) {
  if (auto sent = sink(run_event::RunInterrupted{std::move(running)}); !sent) {
    return std::unexpected(sent.error());
  }
  return PhaseEnd::Stopped;
}

// Makes the finished test right where the event holds it: converting to FinishedTest, it is built
// in place instead of being built apart and moved in.
struct FinishedFromResult {
  SentResult& result;
  operator FinishedTest() const { return std::move(result).into_finished(); }
};

// Sends TestFinished and says how the phase goes on; a failure stops the run only when `may_stop`.
PhaseResult finish(const RunOptions& options, RunEventSink& sink, SentResult& result,
                   bool may_stop = true) {
  const bool stop = may_stop && stops_run(options, result.verdict);
  RunEvent event(std::in_place_type<run_event::TestFinished>, FinishedFromResult{result});
  if (auto sent = sink(std::move(event)); !sent) {
    return std::unexpected(sent.error());
  }
  return stop ? PhaseEnd::Stopped : PhaseEnd::Completed;
}

// The entry, sharing the ownership of the whole list: test threads may outlive the run loop.
std::shared_ptr<const TestEntry> shared_entry(const std::shared_ptr<const PreparedEntries>& list,
                                              const PreparedEntry& entry) {
  return {list, &entry.entry};
}

// Which entries a one-at-a-time phase runs: benchmarks are never ignored by the run-only-
// benchmarks choice and never stop the run.
enum class Phase : std::uint8_t { Tests, Benchmarks };

// Runs the entries one after another, each on its own thread, waiting for each to finish.
PhaseResult run_in_turn(const RunOptions& options, Phase phase,
                        const std::shared_ptr<const PreparedEntries>& list,
                        std::span<const PreparedEntry> entries, RunEventSink& sink,
                        const ResultSender& channel) {
  const bool tests = phase == Phase::Tests;
  const bool force_ignore = tests && !options.run_plain_tests;
  for (const PreparedEntry& entry : entries) {
    if (channel->interrupted()) {
      return interrupted(sink, {});
    }
    if (auto sent = sink(run_event::TestStart{&entry.entry.descriptor}); !sent) {
      return std::unexpected(sent.error());
    }
    std::optional<TestThreadHandle> handle =
        run_one(options, force_ignore, entry.id, shared_entry(list, entry), channel);
    SentResult* const finished = channel->receive_in_place();
    if (finished == nullptr) {
      // The test is abandoned: dropping its handle detaches its thread.
      return interrupted(sink, {&entry.entry.descriptor});
    }
    join_check(handle, finished->verdict);
    const PhaseResult result = finish(options, sink, *finished, tests);
    if (!result || *result == PhaseEnd::Stopped) {
      return result;
    }
  }
  return PhaseEnd::Completed;
}

struct TimeoutRecord {
  std::uint64_t id;
  const TestDescriptor* descriptor;
  Clock::time_point deadline;
};

// A started test that has not been collected yet.
struct RunningSlot {
  bool running = false;
  std::optional<TestThreadHandle> handle;
};

// The tests started and not collected, in the order they started.
std::vector<const TestDescriptor*> running_tests(const std::vector<TimeoutRecord>& started,
                                                 const std::vector<RunningSlot>& slots) {
  std::vector<const TestDescriptor*> running;
  for (const TimeoutRecord& record : started) {
    if (slots[record.id].running) {
      running.push_back(record.descriptor);
    }
  }
  return running;
}

PhaseResult run_parallel(const RunOptions& options,
                         const std::shared_ptr<const PreparedEntries>& list,
                         std::span<const PreparedEntry> tests, std::size_t thread_count,
                         std::size_t id_count, RunEventSink& sink, const ResultSender& channel,
                         Clock::duration warning_delay) {
  const bool force_ignore = !options.run_plain_tests;
  std::vector<RunningSlot> slots(id_count);
  // One record per started test, in start order, which is deadline order; those before
  // `next_timeout` have been dealt with. Reserved whole, so that starting a test never allocates.
  std::vector<TimeoutRecord> timeouts;
  timeouts.reserve(tests.size());
  std::size_t next_timeout = 0;
  std::size_t next = 0;
  std::size_t uncollected = 0;

  while (next < tests.size() || uncollected > 0) {
    while (uncollected < thread_count && next < tests.size() && !channel->interrupted()) {
      const PreparedEntry& test = tests[next++];
      const Clock::time_point deadline = Clock::now() + warning_delay;
      if (auto sent = sink(run_event::TestStart{&test.entry.descriptor}); !sent) {
        return std::unexpected(sent.error());
      }
      RunningSlot& slot = slots[test.id];
      slot.handle = run_one(options, force_ignore, test.id, shared_entry(list, test), channel);
      slot.running = true;
      timeouts.push_back({test.id, &test.entry.descriptor, deadline});
      ++uncollected;
    }

    // Read where it lies in the channel, which has room for every result of the run.
    SentResult* finished = nullptr;
    while (finished == nullptr) {
      // Once interrupted, a receive never waits: results already sent are still reported.
      if (next_timeout == timeouts.size() || channel->interrupted()) {
        finished = channel->receive_in_place();
        if (finished == nullptr) {
          // Tests still running are abandoned: dropping their handles detaches their threads.
          return interrupted(sink, running_tests(timeouts, slots));
        }
        break;
      }
      finished = channel->receive_in_place_until(timeouts[next_timeout].deadline);
      const Clock::time_point now = Clock::now();
      while (next_timeout < timeouts.size() && timeouts[next_timeout].deadline <= now) {
        const TimeoutRecord& record = timeouts[next_timeout++];
        if (!slots[record.id].running) {
          continue;
        }
        if (auto sent = sink(run_event::TimeoutWarning{record.descriptor}); !sent) {
          return std::unexpected(sent.error());
        }
      }
    }

    RunningSlot& slot = slots[finished->id];
    slot.running = false;
    join_check(slot.handle, finished->verdict);
    --uncollected;
    const PhaseResult result = finish(options, sink, *finished);
    if (!result || *result == PhaseEnd::Stopped) {
      // Tests still running are abandoned: dropping their handles detaches their threads.
      return result;
    }
  }
  return PhaseEnd::Completed;
}

} // namespace

namespace detail {

WriteResult run_selected_with_warning_delay(const RunOptions& options, std::size_t thread_count,
                                            std::span<const TestEntry> entries, RunEventSink& sink,
                                            Clock::duration warning_delay,
                                            TerminationWatch* watch) {
  const std::uint64_t registered = entries.size();
  std::vector<TestEntry> selected_entries = select_tests(options, entries);
  apply_test_sharding(selected_entries);
  // Shared with the test threads, which refer to their entries rather than copy them.
  const auto prepared =
      std::make_shared<PreparedEntries>(prepare_entries(options, std::move(selected_entries)));
  const std::uint64_t selected = prepared->tests.size() + prepared->benchmarks.size();
  if (auto sent = sink(run_event::FilteredOut{registered - selected}); !sent) {
    return sent;
  }
  const std::optional<std::uint64_t> seed = choose_seed(options);
  if (auto sent = sink(run_event::RunStart{selected, seed}); !sent) {
    return sent;
  }
  if (seed) {
    permute_tests(*seed, prepared->tests);
  }
  const std::shared_ptr<const PreparedEntries> list = prepared;

  const ResultSender channel = std::make_shared<ResultChannel>(static_cast<std::size_t>(selected));
  if (watch != nullptr) {
    watch->interrupt_on_signal(channel);
  }
  const PhaseResult tests =
      thread_count <= 1
          ? run_in_turn(options, Phase::Tests, list, list->tests, sink, channel)
          : run_parallel(options, list, list->tests, thread_count,
                         static_cast<std::size_t>(selected), sink, channel, warning_delay);
  if (!tests) {
    return std::unexpected(tests.error());
  }
  if (*tests == PhaseEnd::Stopped || !options.run_benchmarks) {
    return {};
  }
  if (const PhaseResult benchmarks =
          run_in_turn(options, Phase::Benchmarks, list, list->benchmarks, sink, channel);
      !benchmarks) {
    return std::unexpected(benchmarks.error());
  }
  return {};
}

} // namespace detail

WriteResult run_selected(const RunOptions& options, std::size_t thread_count,
                         std::span<const TestEntry> entries, RunEventSink& sink,
                         TerminationWatch* watch) {
  return detail::run_selected_with_warning_delay(options, thread_count, entries, sink,
                                                 kLongRunningWarning, watch);
}

} // namespace vorn::runner
