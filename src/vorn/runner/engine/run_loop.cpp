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

// The time after which a test on a thread ends the run, when there is a limit and the test runs
// on a thread (a test's own process has its limit watched by TestProcesses).
std::optional<Clock::duration> thread_time_limit(const RunOptions& options,
                                                 const TestProcesses* processes) {
  if (!options.test_timeout || processes != nullptr) {
    return std::nullopt;
  }
  return std::chrono::duration_cast<Clock::duration>(options.test_timeout->limit);
}

// A test on a thread passed its time limit: it is reported as failed with what it printed so far,
// and the run stops with the others that still run, since no thread can be stopped.
PhaseResult time_limit_passed(const RunOptions& options, RunEventSink& sink, std::uint64_t id,
                              const PreparedEntry& entry, const TestThreadHandle* handle,
                              std::vector<const TestDescriptor*> others) {
  FinishedTest finished{id, entry.entry.descriptor,
                        verdict::FailedWithMessage{did_not_finish_text(*options.test_timeout)},
                        options.time_limits || options.junit_output_file
                            ? std::optional<std::chrono::nanoseconds>(options.test_timeout->limit)
                            : std::nullopt,
                        handle != nullptr ? handle->output_so_far() : CapturedOutput()};
  if (auto sent = sink(run_event::TestFinished{std::move(finished)}); !sent) {
    return std::unexpected(sent.error());
  }
  if (auto sent = sink(run_event::RunInterrupted{std::move(others), &entry.entry.descriptor});
      !sent) {
    return std::unexpected(sent.error());
  }
  return PhaseEnd::Stopped;
}

// A test that ran on the run loop's own thread, because no thread could be made for it, could
// not be stopped at its limit. Past it, it is reported as one that did not finish, with what it
// printed, and the run stops as for a test on a thread: the limit holds wherever a test runs.
void mark_past_time_limit(const RunOptions& options, SentResult& result) {
  result.verdict = verdict::FailedWithMessage{did_not_finish_text(*options.test_timeout)};
  if (result.exec_time) {
    result.exec_time = options.test_timeout->limit;
  }
}

PhaseResult stop_past_time_limit(RunEventSink& sink, const TestDescriptor& over,
                                 std::vector<const TestDescriptor*> running) {
  if (auto sent = sink(run_event::RunInterrupted{std::move(running), &over}); !sent) {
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

// Starts one entry, in a process of its own when there are test processes and it is a test.
[[gnu::always_inline]] inline std::optional<TestThreadHandle>
launch(const RunOptions& options, bool force_ignore,
       const std::shared_ptr<const PreparedEntries>& list, const PreparedEntry& entry,
       const ResultSender& channel, TestProcesses* processes) {
  if (processes != nullptr && TestProcesses::runs_in_process(entry.entry, force_ignore)) {
    processes->start_test(entry.id, shared_entry(list, entry));
    return std::nullopt;
  }
  return run_one(options, force_ignore, entry.id, shared_entry(list, entry), channel);
}

// Which entries a one-at-a-time phase runs: benchmarks are never ignored by the run-only-
// benchmarks choice and never stop the run.
enum class Phase : std::uint8_t { Tests, Benchmarks };

// Runs the entries one after another, each on its own thread, waiting for each to finish.
PhaseResult run_in_turn(const RunOptions& options, Phase phase,
                        const std::shared_ptr<const PreparedEntries>& list,
                        std::span<const PreparedEntry> entries, RunEventSink& sink,
                        const ResultSender& channel, TestProcesses* processes) {
  const bool tests = phase == Phase::Tests;
  const bool force_ignore = tests && !options.run_plain_tests;
  const std::optional<Clock::duration> time_limit = thread_time_limit(options, processes);
  for (const PreparedEntry& entry : entries) {
    if (channel->interrupted()) {
      return interrupted(sink, {});
    }
    if (auto sent = sink(run_event::TestStart{&entry.entry.descriptor}); !sent) {
      return std::unexpected(sent.error());
    }
    const Clock::time_point limit =
        time_limit ? Clock::now() + *time_limit : Clock::time_point::max();
    std::optional<TestThreadHandle> handle =
        launch(options, force_ignore, list, entry, channel, processes);
    SentResult* const finished =
        handle && time_limit ? channel->receive_in_place_until(limit) : channel->receive_in_place();
    if (finished == nullptr) {
      // The test is abandoned: dropping its handle detaches its thread.
      if (channel->interrupted()) {
        return interrupted(sink, {&entry.entry.descriptor});
      }
      return time_limit_passed(options, sink, entry.id, entry, &*handle, {});
    }
    const bool past_limit = !handle && time_limit && Clock::now() > limit;
    if (past_limit) [[unlikely]] {
      mark_past_time_limit(options, *finished);
    }
    join_check(handle, finished->verdict);
    const PhaseResult result = finish(options, sink, *finished, tests);
    if (result && past_limit) [[unlikely]] {
      return stop_past_time_limit(sink, entry.entry.descriptor, {});
    }
    if (!result || *result == PhaseEnd::Stopped) {
      return result;
    }
  }
  return PhaseEnd::Completed;
}

struct TimeoutRecord {
  std::uint64_t id;
  const PreparedEntry* entry;
  Clock::time_point deadline;
  Clock::time_point started;
};

// A started test that has not been collected yet.
struct RunningSlot {
  bool running = false;
  std::optional<TestThreadHandle> handle;
  // How long the test took when it ran on the run loop's thread.
  Clock::duration ran_here_for{};
};

// The tests started and not collected, in the order they started.
std::vector<const TestDescriptor*> running_tests(const std::vector<TimeoutRecord>& started,
                                                 const std::vector<RunningSlot>& slots) {
  std::vector<const TestDescriptor*> running;
  for (const TimeoutRecord& record : started) {
    if (slots[record.id].running) {
      running.push_back(&record.entry->entry.descriptor);
    }
  }
  return running;
}

PhaseResult run_parallel(const RunOptions& options,
                         const std::shared_ptr<const PreparedEntries>& list,
                         std::span<const PreparedEntry> tests, std::size_t thread_count,
                         std::size_t id_count, RunEventSink& sink, const ResultSender& channel,
                         Clock::duration warning_delay, TestProcesses* processes) {
  const bool force_ignore = !options.run_plain_tests;
  std::vector<RunningSlot> slots(id_count);
  // One record per started test, in start order, which is deadline order; those before
  // `next_timeout` have been dealt with. Reserved whole, so that starting a test never allocates.
  std::vector<TimeoutRecord> timeouts;
  timeouts.reserve(tests.size());
  std::size_t next_timeout = 0;
  // The first started test whose time limit has not been checked: limits are start plus one
  // duration, so start order is their order too.
  std::size_t next_limit = 0;
  const std::optional<Clock::duration> time_limit = thread_time_limit(options, processes);
  std::size_t next = 0;
  std::size_t uncollected = 0;
  // Tests that ran on this thread (no thread could be made for them), with a limit to hold.
  std::size_t ran_here_uncollected = 0;
  const TestDescriptor* past_limit = nullptr;

  while (next < tests.size() || uncollected > 0) {
    while (uncollected < thread_count && next < tests.size() && !channel->interrupted() &&
           past_limit == nullptr) {
      const PreparedEntry& test = tests[next++];
      const Clock::time_point started = Clock::now();
      const Clock::time_point deadline = started + warning_delay;
      if (auto sent = sink(run_event::TestStart{&test.entry.descriptor}); !sent) {
        return std::unexpected(sent.error());
      }
      RunningSlot& slot = slots[test.id];
      slot.handle = launch(options, force_ignore, list, test, channel, processes);
      slot.running = true;
      if (!slot.handle && time_limit) [[unlikely]] {
        slot.ran_here_for = Clock::now() - started;
        ++ran_here_uncollected;
      }
      timeouts.push_back({test.id, &test, deadline, started});
      ++uncollected;
    }

    // Read where it lies in the channel, which has room for every result of the run.
    SentResult* finished = nullptr;
    while (finished == nullptr) {
      // Only tests on threads, still running, have a limit to watch.
      if (time_limit) {
        while (next_limit < timeouts.size() && (!slots[timeouts[next_limit].id].running ||
                                                !slots[timeouts[next_limit].id].handle)) {
          ++next_limit;
        }
      }
      const bool limit_pending = time_limit && next_limit < timeouts.size();
      // Once interrupted, a receive never waits: results already sent are still reported.
      if ((next_timeout == timeouts.size() && !limit_pending) || channel->interrupted()) {
        finished = channel->receive_in_place();
        if (finished == nullptr) {
          // Tests still running are abandoned: dropping their handles detaches their threads.
          return interrupted(sink, running_tests(timeouts, slots));
        }
        break;
      }
      Clock::time_point wake = Clock::time_point::max();
      if (next_timeout < timeouts.size()) {
        wake = timeouts[next_timeout].deadline;
      }
      if (limit_pending) {
        wake = std::min(wake, timeouts[next_limit].started + *time_limit);
      }
      finished = channel->receive_in_place_until(wake);
      const Clock::time_point now = Clock::now();
      if (finished == nullptr && limit_pending && !channel->interrupted() &&
          timeouts[next_limit].started + *time_limit <= now) {
        const TimeoutRecord& over = timeouts[next_limit];
        RunningSlot& slot = slots[over.id];
        slot.running = false;
        return time_limit_passed(options, sink, over.id, *over.entry, &*slot.handle,
                                 running_tests(timeouts, slots));
      }
      while (next_timeout < timeouts.size() && timeouts[next_timeout].deadline <= now) {
        const TimeoutRecord& record = timeouts[next_timeout++];
        if (!slots[record.id].running) {
          continue;
        }
        if (auto sent = sink(run_event::TimeoutWarning{&record.entry->entry.descriptor}); !sent) {
          return std::unexpected(sent.error());
        }
      }
    }

    RunningSlot& slot = slots[finished->id];
    slot.running = false;
    if (!slot.handle && time_limit) [[unlikely]] {
      --ran_here_uncollected;
      if (slot.ran_here_for > *time_limit && past_limit == nullptr) {
        mark_past_time_limit(options, *finished);
        past_limit = finished->descriptor.get();
      }
    }
    join_check(slot.handle, finished->verdict);
    --uncollected;
    const PhaseResult result = finish(options, sink, *finished, past_limit == nullptr);
    if (!result || *result == PhaseEnd::Stopped) {
      // Tests still running are abandoned: dropping their handles detaches their threads.
      return result;
    }
    // Once the results of the tests that ran here are reported, a run with a test past its limit
    // stops, as when a test on a thread passes it.
    if (past_limit != nullptr && ran_here_uncollected == 0) [[unlikely]] {
      return stop_past_time_limit(sink, *past_limit, running_tests(timeouts, slots));
    }
  }
  return PhaseEnd::Completed;
}

} // namespace

namespace detail {

WriteResult run_selected_with_warning_delay(const RunOptions& options, std::size_t thread_count,
                                            std::span<const TestEntry> entries, RunEventSink& sink,
                                            Clock::duration warning_delay, TerminationWatch* watch,
                                            TestProcesses* processes) {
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
  // Whatever way the run ends, no test's process outlives it.
  struct ProcessesOfTheRun {
    TestProcesses* processes;
    ~ProcessesOfTheRun() {
      if (processes != nullptr) {
        processes->end_run();
      }
    }
  } const processes_of_the_run{processes};
  if (processes != nullptr) {
    processes->begin_run(channel);
  }
  const PhaseResult tests =
      thread_count <= 1
          ? run_in_turn(options, Phase::Tests, list, list->tests, sink, channel, processes)
          : run_parallel(options, list, list->tests, thread_count,
                         static_cast<std::size_t>(selected), sink, channel, warning_delay,
                         processes);
  if (!tests) {
    return std::unexpected(tests.error());
  }
  if (*tests == PhaseEnd::Stopped || !options.run_benchmarks) {
    return {};
  }
  if (const PhaseResult benchmarks =
          run_in_turn(options, Phase::Benchmarks, list, list->benchmarks, sink, channel, processes);
      !benchmarks) {
    return std::unexpected(benchmarks.error());
  }
  return {};
}

} // namespace detail

WriteResult run_selected(const RunOptions& options, std::size_t thread_count,
                         std::span<const TestEntry> entries, RunEventSink& sink,
                         TerminationWatch* watch, TestProcesses* processes) {
  return detail::run_selected_with_warning_delay(options, thread_count, entries, sink,
                                                 kLongRunningWarning, watch, processes);
}

} // namespace vorn::runner
