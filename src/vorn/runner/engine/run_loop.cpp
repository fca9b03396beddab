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

// What every phase of a run works with.
struct RunContext {
  const RunOptions& options;
  // The whole list, whose ownership each started test shares.
  const std::shared_ptr<const PreparedEntries>& list;
  RunEventSink& sink;
  const ResultSender& channel;
  TestProcesses* processes;
};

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
  if (!options.finish_limit || processes != nullptr) {
    return std::nullopt;
  }
  return std::chrono::duration_cast<Clock::duration>(options.finish_limit->limit);
}

// The run stops at a test past its time limit, with the tests that still run.
PhaseResult stop_past_time_limit(RunEventSink& sink, const TestDescriptor& over,
                                 std::vector<const TestDescriptor*> running) {
  if (auto sent = sink(run_event::RunInterrupted{std::move(running), &over}); !sent) {
    return std::unexpected(sent.error());
  }
  return PhaseEnd::Stopped;
}

// A test on a thread passed its time limit: it is reported as failed with what it printed so far,
// and the run stops with the others that still run, since no thread can be stopped.
PhaseResult time_limit_passed(const RunOptions& options, RunEventSink& sink, std::uint64_t id,
                              const PreparedEntry& entry, const TestThreadHandle* handle,
                              std::vector<const TestDescriptor*> others) {
  FinishedTest finished{id, entry.entry.descriptor,
                        verdict::FailedWithMessage{did_not_finish_text(*options.finish_limit)},
                        options.time_limits || options.junit_output_file
                            ? std::optional<std::chrono::nanoseconds>(options.finish_limit->limit)
                            : std::nullopt,
                        handle != nullptr ? handle->output_so_far() : CapturedOutput()};
  if (auto sent = sink(run_event::TestFinished{std::move(finished)}); !sent) {
    return std::unexpected(sent.error());
  }
  return stop_past_time_limit(sink, entry.entry.descriptor, std::move(others));
}

// A test that ran on the run loop's own thread, because no thread could be made for it, could
// not be stopped at its limit. Past it, it is reported as one that did not finish, with what it
// printed, and the run stops as for a test on a thread: the limit holds wherever a test runs.
void mark_past_time_limit(const RunOptions& options, SentResult& result) {
  result.verdict = verdict::FailedWithMessage{did_not_finish_text(*options.finish_limit)};
  if (result.exec_time) {
    result.exec_time = options.finish_limit->limit;
  }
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
launch(const RunContext& run, bool force_ignore, const PreparedEntry& entry) {
  if (run.processes != nullptr && TestProcesses::runs_in_process(entry.entry, force_ignore)) {
    run.processes->start_test(entry.id, shared_entry(run.list, entry));
    return std::nullopt;
  }
  return run_one(run.options, force_ignore, entry.id, shared_entry(run.list, entry), run.channel);
}

// Which entries a one-at-a-time phase runs: benchmarks are never ignored by the run-only-
// benchmarks choice and never stop the run.
enum class Phase : std::uint8_t { Tests, Benchmarks };

// Runs the entries one after another, each on its own thread, waiting for each to finish.
PhaseResult run_in_turn(const RunContext& run, Phase phase,
                        std::span<const PreparedEntry> entries) {
  const RunOptions& options = run.options;
  RunEventSink& sink = run.sink;
  const ResultSender& channel = run.channel;
  const bool tests = phase == Phase::Tests;
  const bool force_ignore = tests && !options.run_plain_tests;
  const std::optional<Clock::duration> time_limit = thread_time_limit(options, run.processes);
  for (const PreparedEntry& entry : entries) {
    if (channel->interrupted()) {
      return interrupted(sink, {});
    }
    if (auto sent = sink(run_event::TestStart{&entry.entry.descriptor}); !sent) {
      return std::unexpected(sent.error());
    }
    const Clock::time_point limit =
        time_limit ? Clock::now() + *time_limit : Clock::time_point::max();
    std::optional<TestThreadHandle> handle = launch(run, force_ignore, entry);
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

// How the tests of a parallel phase run: how many at once, how many ids the run gives out, and
// after how long a running test is reported as long-running.
struct ParallelLimits {
  std::size_t thread_count;
  std::size_t id_count;
  Clock::duration warning_delay;
};

// A result to report, or the end of the phase.
struct Awaited {
  SentResult* finished = nullptr;
  std::optional<PhaseResult> phase_end;
};

// Runs the tests up to `thread_count` at once, reporting each result as it comes, warning of
// long-running tests and holding the time limit of tests on threads.
class ParallelRun {
public:
  ParallelRun(const RunContext& run, std::span<const PreparedEntry> tests,
              const ParallelLimits& limits)
      : run_(run), tests_(tests), limits_(limits), force_ignore_(!run.options.run_plain_tests),
        time_limit_(thread_time_limit(run.options, run.processes)), slots_(limits.id_count) {
    timeouts_.reserve(tests.size());
  }

  PhaseResult run() {
    while (next_ < tests_.size() || uncollected_ > 0) {
      while (may_start()) {
        if (WriteResult started = start_next(); !started) {
          return std::unexpected(started.error());
        }
      }
      const Awaited awaited = await_result();
      if (awaited.phase_end) {
        return *awaited.phase_end;
      }
      const PhaseResult result = collect(*awaited.finished);
      if (!result || *result == PhaseEnd::Stopped) {
        // Tests still running are abandoned: dropping their handles detaches their threads.
        return result;
      }
      // Once the results of the tests that ran here are reported, a run with a test past its
      // limit stops, as when a test on a thread passes it.
      if (past_limit_ != nullptr && ran_here_uncollected_ == 0) [[unlikely]] {
        return stop_past_time_limit(run_.sink, *past_limit_, running_tests(timeouts_, slots_));
      }
    }
    return PhaseEnd::Completed;
  }

private:
  bool may_start() const {
    return uncollected_ < limits_.thread_count && next_ < tests_.size() &&
           !run_.channel->interrupted() && past_limit_ == nullptr;
  }

  WriteResult start_next() {
    const PreparedEntry& test = tests_[next_++];
    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline = started + limits_.warning_delay;
    if (WriteResult sent = run_.sink(run_event::TestStart{&test.entry.descriptor}); !sent) {
      return sent;
    }
    RunningSlot& slot = slots_[test.id];
    slot.handle = launch(run_, force_ignore_, test);
    slot.running = true;
    if (!slot.handle && time_limit_) [[unlikely]] {
      slot.ran_here_for = Clock::now() - started;
      ++ran_here_uncollected_;
    }
    timeouts_.push_back({test.id, &test, deadline, started});
    ++uncollected_;
    return {};
  }

  // Waits for the next result, read where it lies in the channel, which has room for every
  // result of the run; meanwhile warns of long-running tests and ends the phase when a test on a
  // thread passes its limit or the run is interrupted.
  Awaited await_result() {
    const ResultSender& channel = run_.channel;
    for (;;) {
      skip_tests_without_limit();
      const bool limit_pending = time_limit_ && next_limit_ < timeouts_.size();
      // Once interrupted, a receive never waits: results already sent are still reported.
      if ((next_timeout_ == timeouts_.size() && !limit_pending) || channel->interrupted()) {
        SentResult* const finished = channel->receive_in_place();
        if (finished == nullptr) {
          // Tests still running are abandoned: dropping their handles detaches their threads.
          return {nullptr, interrupted(run_.sink, running_tests(timeouts_, slots_))};
        }
        return {finished, std::nullopt};
      }
      SentResult* const finished = channel->receive_in_place_until(next_wake(limit_pending));
      const Clock::time_point now = Clock::now();
      if (finished == nullptr && limit_pending && !channel->interrupted() &&
          limit_of(timeouts_[next_limit_]) <= now) {
        return {nullptr, fail_past_limit()};
      }
      if (WriteResult warned = warn_long_running(now); !warned) {
        return {nullptr, std::unexpected(warned.error())};
      }
      if (finished != nullptr) {
        return {finished, std::nullopt};
      }
    }
  }

  // Only tests on threads, still running, have a limit to watch.
  void skip_tests_without_limit() {
    if (!time_limit_) {
      return;
    }
    while (next_limit_ < timeouts_.size() && (!slots_[timeouts_[next_limit_].id].running ||
                                              !slots_[timeouts_[next_limit_].id].handle)) {
      ++next_limit_;
    }
  }

  Clock::time_point limit_of(const TimeoutRecord& record) const {
    return record.started + *time_limit_;
  }

  // The earlier of the next long-running warning and the next time limit.
  Clock::time_point next_wake(bool limit_pending) const {
    Clock::time_point wake = Clock::time_point::max();
    if (next_timeout_ < timeouts_.size()) {
      wake = timeouts_[next_timeout_].deadline;
    }
    if (limit_pending) {
      wake = std::min(wake, limit_of(timeouts_[next_limit_]));
    }
    return wake;
  }

  PhaseResult fail_past_limit() {
    const TimeoutRecord& over = timeouts_[next_limit_];
    RunningSlot& slot = slots_[over.id];
    slot.running = false;
    return time_limit_passed(run_.options, run_.sink, over.id, *over.entry, &*slot.handle,
                             running_tests(timeouts_, slots_));
  }

  WriteResult warn_long_running(Clock::time_point now) {
    while (next_timeout_ < timeouts_.size() && timeouts_[next_timeout_].deadline <= now) {
      const TimeoutRecord& record = timeouts_[next_timeout_++];
      if (!slots_[record.id].running) {
        continue;
      }
      if (WriteResult sent = run_.sink(run_event::TimeoutWarning{&record.entry->entry.descriptor});
          !sent) {
        return sent;
      }
    }
    return {};
  }

  // Reports a finished test. One that ran on this thread past its limit is reported as one that
  // did not finish; from then on failures no longer stop the run, which stops for that test once
  // the other tests that ran here are reported.
  PhaseResult collect(SentResult& finished) {
    RunningSlot& slot = slots_[finished.id];
    slot.running = false;
    if (!slot.handle && time_limit_) [[unlikely]] {
      --ran_here_uncollected_;
      if (slot.ran_here_for > *time_limit_ && past_limit_ == nullptr) {
        mark_past_time_limit(run_.options, finished);
        past_limit_ = finished.descriptor.get();
      }
    }
    join_check(slot.handle, finished.verdict);
    --uncollected_;
    return finish(run_.options, run_.sink, finished, past_limit_ == nullptr);
  }

  const RunContext& run_;
  const std::span<const PreparedEntry> tests_;
  const ParallelLimits limits_;
  const bool force_ignore_;
  const std::optional<Clock::duration> time_limit_;
  std::vector<RunningSlot> slots_;
  // One record per started test, in start order, which is deadline order; those before
  // `next_timeout_` have been dealt with. Reserved whole, so that starting a test never
  // allocates.
  std::vector<TimeoutRecord> timeouts_;
  std::size_t next_timeout_ = 0;
  // The first started test whose time limit has not been checked: limits are start plus one
  // duration, so start order is their order too.
  std::size_t next_limit_ = 0;
  std::size_t next_ = 0;
  std::size_t uncollected_ = 0;
  // Tests that ran on this thread (no thread could be made for them), with a limit to hold.
  std::size_t ran_here_uncollected_ = 0;
  const TestDescriptor* past_limit_ = nullptr;
};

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
  const RunContext run{options, list, sink, channel, processes};
  const PhaseResult tests =
      thread_count <= 1
          ? run_in_turn(run, Phase::Tests, list->tests)
          : ParallelRun(run, list->tests,
                        {thread_count, static_cast<std::size_t>(selected), warning_delay})
                .run();
  if (!tests) {
    return std::unexpected(tests.error());
  }
  if (*tests == PhaseEnd::Stopped || !options.run_benchmarks) {
    return {};
  }
  if (const PhaseResult benchmarks = run_in_turn(run, Phase::Benchmarks, list->benchmarks);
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
