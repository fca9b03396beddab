/*
 * Runs small made-up tests through the engine and compares what it reports with exact
 * expectations. Helpers build the entries, and a Recorder gives run_selected() its sink, turns
 * each event into a line of text and keeps the finished tests for closer checks. The run tests
 * cover event order, threads, filters, warnings, signals, time limits and captured output. Others
 * call the steps below the loop directly: run_one_with_hook() with join_check(), judge() and the
 * throughput conversion. Where timing matters, sleeps or shared flags force the order of events,
 * so their lengths belong to the expectations.
 */
#include "vorn/runner/capture/capture_buffer.h"
#include "vorn/runner/capture/capture_inheritance.h"
#include "vorn/runner/capture/failure.h"
#include "vorn/runner/engine/judge.h"
#include "vorn/runner/engine/run_loop.h"
#include "vorn/runner/engine/run_one.h"
#include "vorn/runner/process/thread_identity.h"

#include "environment_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vorn::runner;
using namespace std::chrono_literals;

// Builds an entry from any callable, so a body can capture variables of its test. The label owns
// its string, which lets callers pass names made at run time. Everything else in the descriptor
// keeps its default, and tests that need a place or an option set it afterwards.
TestEntry owned(std::string name, std::function<TestOutcome()> body) {
  OwnedTestFunction function([body = std::move(body)]() mutable -> TestOutcome { return body(); });
  TestEntry entry = make_entry(TestDescriptor{}, OwnedTest{std::move(function)});
  entry.descriptor.test_name = TestLabel::owned(std::move(name));
  return entry;
}

// Takes the name as a view, so callers pass string literals, which live as long as the program.
TestEntry fixed_bench(std::string_view name, BenchFunction function) {
  TestEntry entry = make_entry(TestDescriptor{}, FixedBenchmark{function});
  entry.descriptor.test_name = TestLabel::fixed(name);
  return entry;
}

TestEntry passing(std::string name) {
  return owned(std::move(name), [] { return TestOutcome{}; });
}
TestEntry failing(std::string name) {
  // Fails by returning an outcome, not by raising. The run reports this as plain "failed", without
  // a message in the verdict.
  return owned(std::move(name), [] { return TestOutcome::failure("no"); });
}
TestEntry sleeping(std::string name, std::chrono::milliseconds time) {
  return owned(std::move(name), [time] {
    std::this_thread::sleep_for(time);
    return TestOutcome{};
  });
}

TestOutcome measured_bench(BenchHandle& handle) {
  SampleSummary summary;
  // The fraction is there on purpose: the throughput uses the whole part only, so 4096 * 1000 /
  // 2000 gives 2048.
  summary.median = 2000.9;
  handle.summary = summary;
  handle.bytes = 4096;
  return {};
}

std::string verdict_name(const TestVerdict& verdict) {
  // Indexed by the verdict's position in the variant, so the order here must match the order of
  // its alternatives, and a new alternative needs a name here.
  static const char* const names[] = {"ok", "failed", "failed-msg", "ignored", "bench", "timeout"};
  return names[verdict.index()];
}

// Records every event as a line of text and keeps the finished tests.
struct Recorder {
  // Has one line per event, so its size is also the number of events seen so far, which fail_at
  // relies on.
  std::vector<std::string> events;
  std::vector<FinishedTest> finished;
  // Fails on the n-th event (counting from 0) when set.
  std::optional<std::size_t> fail_at;
  // Runs inside the sink before the event is recorded. The run loop waits for it, so a test can
  // hold the loop or raise a signal at a chosen event.
  std::function<void(const RunEvent&)> on_event;

  RunEventSink sink() {
    // Keeps a pointer to this Recorder, which must therefore stay in place and outlive the run.
    return [this](RunEvent&& event) -> WriteResult {
      if (on_event) {
        on_event(event);
      }
      if (fail_at && events.size() == *fail_at) {
        // Leaves a line as well, so a test can see whether any event arrived after the error:
        // failing at event 2 must end with exactly 3 lines.
        events.push_back("error");
        return std::unexpected(std::make_error_code(std::errc::broken_pipe));
      }
      events.push_back(std::visit(
          [this](auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, run_event::FilteredOut>) {
              return "filtered " + std::to_string(e.count);
            } else if constexpr (std::is_same_v<E, run_event::RunStart>) {
              return "run " + std::to_string(e.count) +
                     (e.shuffle_seed ? " seed " + std::to_string(*e.shuffle_seed) : "");
            } else if constexpr (std::is_same_v<E, run_event::TestStart>) {
              return "start " + std::string(label_text(e.descriptor->test_name));
            } else if constexpr (std::is_same_v<E, run_event::TimeoutWarning>) {
              return "warn " + std::string(label_text(e.descriptor->test_name));
            } else if constexpr (std::is_same_v<E, run_event::RunInterrupted>) {
              std::string line = "interrupted";
              // Set when a time limit ended the run. With "also" still running, the line reads
              // "interrupted (hang timed out) also"; after a signal the part in brackets is
              // missing.
              if (e.timed_out != nullptr) {
                line.append(" (").append(label_text(e.timed_out->test_name)).append(" timed out)");
              }
              for (const TestDescriptor* running : e.running) {
                line += " " + std::string(label_text(running->test_name));
              }
              return line;
            } else {
              std::string line = "done " + std::string(label_text(e.test.descriptor.test_name)) +
                                 " " + verdict_name(e.test.verdict);
              // The line is built first because the move takes away the name and the verdict it is
              // made from.
              finished.push_back(std::move(e.test));
              return line;
            }
          },
          event));
      return {};
    };
  }

  std::size_t count_of(std::string_view prefix) const {
    std::size_t n = 0;
    for (const std::string& e : events) {
      // Adds 1 for a match and 0 otherwise. A prefix such as "start " counts all starts, and
      // "start later" those of one test.
      n += e.starts_with(prefix);
    }
    return n;
  }
};

RunOptions with_threads(std::size_t threads) {
  RunOptions options;
  options.thread_count = threads;
  return options;
}

TEST(RunSelected, SequentialEventOrder) {
  TestEntry ignored = passing("c");
  // An ignored test is still selected: it counts in "run 3" and gets a start and a finish event.
  // Only the skip filter takes a test out, and that one shows up as "filtered 1".
  ignored.descriptor.ignored = true;
  const TestEntry entries[] = {passing("a"), failing("b"), ignored, passing("skipped")};
  RunOptions options = with_threads(1);
  options.skip_filters = {"skipped"};
  Recorder recorder;
  RunEventSink sink = recorder.sink();
  ASSERT_TRUE(run_selected(options, *options.thread_count, entries, sink));
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"filtered 1", "run 3", "start a", "done a ok", "start b",
                                      "done b failed", "start c", "done c ignored"}));
  // Ids count from 0, so the second test, "b", has id 1.
  EXPECT_EQ(recorder.finished[1].id, 1u);
  EXPECT_EQ(recorder.finished[2].descriptor.test_name.form, TestLabel::Form::Aligned);
}

TEST(RunSelected, EmptySelectionAndSeedReported) {
  const TestEntry entries[] = {passing("a"), passing("b")};
  RunOptions options = with_threads(1);
  options.name_filters = {"zzz"};
  Recorder none;
  RunEventSink sink = none.sink();
  // A filter that matches nothing is no error: the run reports both tests as filtered out and
  // starts none.
  ASSERT_TRUE(run_selected(options, *options.thread_count, entries, sink));
  EXPECT_EQ(none.events, (std::vector<std::string>{"filtered 2", "run 0"}));

  options.name_filters.clear();
  options.order_seed = 9;
  Recorder seeded;
  RunEventSink seeded_sink = seeded.sink();
  ASSERT_TRUE(run_selected(options, *options.thread_count, entries, seeded_sink));
  // Only this line is compared, as the order of the two tests after it depends on the seed.
  EXPECT_EQ(seeded.events[1], "run 2 seed 9");
}

TEST(RunSelected, ParallelRunKeepsAtMostNRunning) {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::vector<TestEntry> entries;
  for (int i = 0; i < 8; ++i) {
    entries.push_back(owned(std::string(1, static_cast<char>('a' + i)), [&] {
      const int now = ++running;
      int seen = most.load();
      // Raises the maximum without a lock. When another thread changed it first, the failed
      // exchange loads the new value into seen, and the loop ends once that is at least as large
      // as now.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      // Keeps the test running for a while, so that tests on other threads overlap with it and
      // going over the limit would show.
      std::this_thread::sleep_for(5ms);
      --running;
      return TestOutcome{};
    }));
  }
  Recorder recorder;
  RunEventSink sink = recorder.sink();
  ASSERT_TRUE(run_selected(with_threads(3), 3, entries, sink));
  // An upper limit only, because the scheduler may never let three bodies overlap.
  EXPECT_LE(most.load(), 3);
  EXPECT_EQ(recorder.count_of("start "), 8u);
  EXPECT_EQ(recorder.count_of("done "), 8u);
  EXPECT_EQ(recorder.count_of("warn "), 0u);
  // Never more than three started and not yet finished, as the sink sees it.
  int open = 0;
  for (const std::string& e : recorder.events) {
    open += e.starts_with("start ") ? 1 : e.starts_with("done ") ? -1 : 0;
    EXPECT_LE(open, 3);
  }
}

TEST(RunSelected, BenchOnlyModeIgnoresTestsAndMeasuresBenchmarksLast) {
  // The benchmark is listed first and still expected last, with one thread and with two.
  const TestEntry entries[] = {fixed_bench("bench", measured_bench), passing("plain")};
  for (std::size_t threads : {1u, 2u}) {
    RunOptions options = with_threads(threads);
    // A plain test is then not dropped but reported as ignored, so the run still counts two.
    options.run_plain_tests = false;
    options.run_benchmarks = true;
    Recorder recorder;
    RunEventSink sink = recorder.sink();
    ASSERT_TRUE(run_selected(options, *options.thread_count, entries, sink));
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"filtered 0", "run 2", "start plain", "done plain ignored",
                                        "start bench", "done bench bench"}));
    const auto& bench = std::get<verdict::Bench>(recorder.finished[1].verdict);
    // The median of 2000.9 set by measured_bench() counts as 2000, which gives 2048.
    EXPECT_EQ(bench.measurement.mb_per_second, 4096u * 1000 / 2000);
    EXPECT_FALSE(recorder.finished[1].exec_time);
    EXPECT_EQ(recorder.finished[1].descriptor.test_name.padding, LabelPadding::RightPadded);
  }
}

TEST(RunSelected, BenchmarksRunOnceAsTestsWithoutBench) {
  const TestEntry entries[] = {fixed_bench("bench", [](BenchHandle& h) {
    // Fails in any other mode, so the "ok" below shows that the benchmark ran in Single mode. Its
    // run_benchmarks option is not set here.
    return h.mode == BenchHandle::Mode::Single ? TestOutcome{} : TestOutcome::failure("mode");
  })};
  Recorder recorder;
  RunEventSink sink = recorder.sink();
  ASSERT_TRUE(run_selected(with_threads(2), 2, entries, sink));
  EXPECT_EQ(recorder.events.back(), "done bench ok");
}

TEST(RunSelected, StopAtFirstFailureReturnsSuccess) {
  for (std::size_t threads : {1u, 2u}) {
    // With two threads, "first" and "slow" take both places. The 50 ms keep "slow" running when
    // the failure arrives, so no place gets free for "later" before the run stops.
    const TestEntry entries[] = {failing("first"), sleeping("slow", 50ms), passing("later"),
                                 passing("last")};
    RunOptions options = with_threads(threads);
    options.stop_at_first_failure = true;
    Recorder recorder;
    RunEventSink sink = recorder.sink();
    // A failed test is not an error of the run; the result is about writing events only.
    ASSERT_TRUE(run_selected(options, *options.thread_count, entries, sink)) << threads;
    // Also shows that the run does not wait for "slow": with two threads it has started, but no
    // finish follows.
    EXPECT_EQ(recorder.events.back(), "done first failed") << threads;
    EXPECT_EQ(recorder.count_of("start later"), 0u) << threads;
    EXPECT_EQ(recorder.count_of("start last"), 0u) << threads;
  }
}

TEST(RunSelected, SinkErrorEndsTheRunAtOnce) {
  const TestEntry entries[] = {passing("a"), passing("b"), passing("c")};
  for (std::size_t threads : {1u, 2u}) {
    // Events 0 to 2 are "filtered", "run" and the first start. Event 3 is the finish of "a" with
    // one thread and the start of "b" with two, so the error is tried in both places.
    for (std::size_t at : {0u, 1u, 2u, 3u}) {
      Recorder recorder;
      recorder.fail_at = at;
      RunEventSink sink = recorder.sink();
      const WriteResult result = run_selected(with_threads(threads), threads, entries, sink);
      ASSERT_FALSE(result) << threads << " " << at;
      EXPECT_EQ(result.error(), std::make_error_code(std::errc::broken_pipe));
      EXPECT_EQ(recorder.events.back(), "error");
      // The refused event is the last one: nothing more is sent, not even for tests already
      // started.
      EXPECT_EQ(recorder.events.size(), at + 1);
    }
  }
}

TEST(RunSelected, LongRunningWarningOncePerSlowTest) {
  // The delay leaves "fast" time to finish on a loaded machine or under emulation.
  const TestEntry entries[] = {sleeping("slow", 1500ms), passing("fast")};
  Recorder recorder;
  RunEventSink sink = recorder.sink();
  ASSERT_TRUE(detail::run_selected_with_warning_delay(with_threads(2), 2, entries, sink, 500ms));
  EXPECT_EQ(recorder.count_of("warn "), 1u);
  EXPECT_EQ(recorder.count_of("warn slow"), 1u);
  const auto warn = std::find(recorder.events.begin(), recorder.events.end(), "warn slow");
  const auto done = std::find(recorder.events.begin(), recorder.events.end(), "done slow ok");
  // Both lines are in the list by now, or the counts above and this comparison fail: a missing
  // warning would be found at the end, after the finish.
  EXPECT_LT(warn, done);

  Recorder sequential;
  RunEventSink sequential_sink = sequential.sink();
  ASSERT_TRUE(
      detail::run_selected_with_warning_delay(with_threads(1), 1, entries, sequential_sink, 1ms));
  // With one thread no warnings are given, although "slow" runs 1500 times as long as this delay.
  EXPECT_EQ(sequential.count_of("warn "), 0u);
}

TEST(RunSelected, WarningComesBeforeTheResultOfTheSameWakeUp) {
  // "quick" finishes long before the loop first waits, and both deadlines have passed by then
  // (the sink holds the loop at the start of "slow"): the one wake-up sees quick's result and
  // both expired records, and the warnings must go first.
  const TestEntry entries[] = {passing("quick"), sleeping("slow", 200ms)};
  Recorder recorder;
  recorder.on_event = [](const RunEvent& event) {
    if (const auto* start = std::get_if<run_event::TestStart>(&event);
        start != nullptr && label_text(start->descriptor->test_name) == "slow") {
      // Ten times the warning delay of 10 ms and well short of the 200 ms that "slow" takes, so
      // both deadlines are over and "slow" has no result yet.
      std::this_thread::sleep_for(100ms);
    }
  };
  RunEventSink sink = recorder.sink();
  ASSERT_TRUE(detail::run_selected_with_warning_delay(with_threads(2), 2, entries, sink, 10ms));
  // The first seven of eight events; the one left out is the finish of "slow".
  const std::vector<std::string> head(recorder.events.begin(), recorder.events.begin() + 7);
  EXPECT_EQ(head, (std::vector<std::string>{"filtered 0", "run 2", "start quick", "start slow",
                                            "warn quick", "warn slow", "done quick ok"}));
}

// A test that waits until released.
TestEntry hanging(std::string name, std::shared_ptr<std::atomic<bool>> released) {
  // The body holds its own share of the flag. A run can end while this body still loops on another
  // thread, and the flag must live until that thread has seen it.
  return owned(std::move(name), [released] {
    while (!released->load()) {
      std::this_thread::sleep_for(1ms);
    }
    return TestOutcome{};
  });
}

// The name of the test a start or finish event is about, or nothing.
std::string_view event_test_name(const RunEvent& event) {
  // The returned view points into the descriptor of the event, so it is good only as long as that
  // is. Other events give an empty name, which matches no test.
  if (const auto* start = std::get_if<run_event::TestStart>(&event)) {
    return label_text(start->descriptor->test_name);
  }
  if (const auto* done = std::get_if<run_event::TestFinished>(&event)) {
    return label_text(done->test.descriptor.test_name);
  }
  return {};
}

TEST(RunSelected, ASignalStopsTheRunAndNamesTheTestsStillRunning) {
  struct Case {
    std::size_t threads;
    int signal;
    std::string_view signal_at; // the start or finish of this test
    std::vector<std::string> events;
  };
  // The three cases differ in what runs when the signal comes. In the first it is "hang", so it is
  // named. In the second the signal comes after "a" has finished and before the next start, so no
  // name follows. In the third a second thread had already started "hang". The test "never" must
  // not start in any of them.
  const Case cases[] = {
      {1,
       SIGTERM,
       "hang",
       {"filtered 0", "run 3", "start a", "done a ok", "start hang", "interrupted hang"}},
      {1, SIGINT, "a", {"filtered 0", "run 3", "start a", "done a ok", "interrupted"}},
      {2,
       SIGTERM,
       "a",
       {"filtered 0", "run 3", "start a", "start hang", "done a ok", "interrupted hang"}},
  };
  for (const Case& test : cases) {
    const auto released = std::make_shared<std::atomic<bool>>(false);
    const TestEntry entries[] = {passing("a"), hanging("hang", released), passing("never")};
    Recorder recorder;
    RunEventSink sink = recorder.sink();
    {
      // Must exist before the signal is raised, since otherwise the signal's default action would
      // end the whole test program. Each case has its own watch and so begins without a received
      // signal.
      TerminationWatch watch;
      // Raised from the run loop's own events, and waited for, so that what the loop sees next
      // does not depend on timing.
      recorder.on_event = [&](const RunEvent& event) {
        // The name "a" matches both its start and its finish, and only the finish counts. "hang"
        // has only a start to match, since it does not finish before the run ends.
        if (event_test_name(event) == test.signal_at &&
            (test.signal_at == "hang" || std::holds_alternative<run_event::TestFinished>(event))) {
          std::raise(test.signal);
          while (watch.received_signal() == 0) {
            std::this_thread::sleep_for(1ms);
          }
        }
      };
      // Being interrupted still counts as success here, because every event was written.
      ASSERT_TRUE(run_selected(with_threads(test.threads), test.threads, entries, sink, &watch));
      watch.stop();
      EXPECT_EQ(watch.received_signal(), test.signal);
    }
    // Only now may the body of "hang" return. Released earlier, it could finish during the run and
    // change the events.
    released->store(true);
    EXPECT_EQ(recorder.events, test.events) << test.threads << " " << test.signal_at;
  }
}

TEST(RunSelected, ASignalBeforeTheRunStartsNoTest) {
  const TestEntry entries[] = {passing("a")};
  Recorder recorder;
  RunEventSink sink = recorder.sink();
  TerminationWatch watch;
  std::raise(SIGTERM);
  // The signal must have reached the watch before the run begins, or the loop might start "a"
  // first.
  while (watch.received_signal() == 0) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(run_selected(with_threads(2), 2, entries, sink, &watch));
  // The selection is still reported before the interruption, and no names follow because nothing
  // runs.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"filtered 0", "run 1", "interrupted"}));
}

TEST(RunSelected, ATestOnAThreadPastItsTimeLimitEndsTheRun) {
  struct Case {
    std::size_t threads;
    std::vector<std::string> events;
  };
  // With one thread "also" has not started when "hang" runs out of time, so it is not named. With
  // three it is still running and appears after the bracket. In both cases "hang" gets its own
  // finish event before the run is interrupted.
  const Case cases[] = {
      {1,
       {"filtered 0", "run 3", "start a", "done a ok", "start hang", "done hang failed-msg",
        "interrupted (hang timed out)"}},
      {3,
       {"filtered 0", "run 3", "start a", "start hang", "start also", "done a ok",
        "done hang failed-msg", "interrupted (hang timed out) also"}},
  };
  for (const Case& test : cases) {
    const auto released = std::make_shared<std::atomic<bool>>(false);
    const TestEntry entries[] = {passing("a"), hanging("hang", released),
                                 hanging("also", released)};
    RunOptions options = with_threads(test.threads);
    // The limit carries its text beside the duration, and the failure message below shows that
    // text, "0.1 s".
    options.finish_limit = FinishLimit{std::chrono::milliseconds(100), "0.1"};
    Recorder recorder;
    RunEventSink sink = recorder.sink();
    // "hang" started before "also", so its limit is the first to pass.
    ASSERT_TRUE(run_selected(options, test.threads, entries, sink));
    // Lets the bodies that the run left behind return, so their threads can end.
    released->store(true);
    EXPECT_EQ(recorder.events, test.events) << test.threads;
    // The timed-out test is the last to finish; "also" never gets a finish event.
    const auto& failed = std::get<verdict::FailedWithMessage>(recorder.finished.back().verdict);
    EXPECT_EQ(failed.message, "the test did not finish within 0.1 s");
  }
}

// Serves as the hook of run_one_with_hook(), called on the test's thread once its result is in the
// channel.
void fail_after_send() {
  raise_failure("late");
}

TEST(JoinCheck, FailureAfterTheSendTurnsOkIntoFailure) {
  // Gives this thread a capture buffer for the length of the test. The handle that comes back is
  // kept and set again at the end, so that later tests find the capture as it was.
  const CaptureHandle quiet = set_capture(std::make_shared<CaptureBuffer>());
  for (const bool fails : {false, true}) {
    const TestEntry entry = fails ? failing("t") : passing("t");
    const ResultSender channel = std::make_shared<ResultChannel>();
    auto handle =
        detail::run_one_with_hook(RunOptions{}, false, 0, entry, channel, fail_after_send);
    ASSERT_TRUE(handle.has_value());
    // Takes the result sent before the hook ran, which is still Ok for the passing test. Only
    // join_check() can learn of the late failure, as it has the thread's handle, and it corrects
    // the result in place.
    FinishedTest finished = channel->receive();
    join_check(handle, finished);
    if (fails) {
      // A test that had already failed keeps its verdict; the late failure replaces success only.
      EXPECT_TRUE(std::holds_alternative<verdict::Failed>(finished.verdict));
    } else {
      ASSERT_TRUE(std::holds_alternative<verdict::FailedWithMessage>(finished.verdict));
      EXPECT_EQ(std::get<verdict::FailedWithMessage>(finished.verdict).message,
                "panicked after reporting success");
    }
  }
  set_capture(quiet);
}

TEST(RunOne, CapturedOutputAndBadlyBehavedTests) {
  // Needed for "leaves_a_thread": the text printed by its child thread must land in the output of
  // the test that started it.
  enable_capture_inheritance();
  std::atomic<bool> release{false};
  // A plain pointer, so that the thread object survives the body that makes it. Destroying a
  // std::thread that has not been joined ends the program.
  std::thread* outliving = nullptr;
  const TestEntry entries[] = {
      owned("prints_then_fails",
            [] {
              print_out("hello\n");
              raise_failure("boom");
              return TestOutcome{};
            }),
      owned("throws_int", []() -> TestOutcome { throw 7; }),
      owned("throws_error", []() -> TestOutcome { throw std::runtime_error("bad"); }),
      owned("prints_megabytes",
            [] {
              // Four chunks of 1 << 20 bytes make 4194304 bytes, and none of them may be lost.
              const std::string chunk(1 << 20, 'x');
              for (int i = 0; i < 4; ++i) {
                print_out(chunk);
              }
              return TestOutcome{};
            }),
      owned("leaves_a_thread",
            [&] {
              outliving = new std::thread([&] {
                print_out("from child\n");
                while (!release.load()) {
                  std::this_thread::sleep_for(1ms);
                }
              });
              // Gives the child time to print before the test returns, because its text is
              // expected in this test's output.
              std::this_thread::sleep_for(20ms);
              return TestOutcome{};
            }),
  };
  Recorder recorder;
  RunEventSink sink = recorder.sink();
  ASSERT_TRUE(run_selected(with_threads(2), 2, entries, sink));
  // The child loops until this is set and reads the flag by reference, so it must be released and
  // joined before the function ends.
  release = true;
  outliving->join();
  delete outliving;

  // With two threads the order of finishing is not fixed, so results are looked up by name. The
  // pointers stay good because nothing is added to the list after the run.
  std::map<std::string, const FinishedTest*> by_name;
  for (const FinishedTest& f : recorder.finished) {
    by_name[std::string(label_text(f.descriptor.test_name))] = &f;
  }
  const FinishedTest& printed = *by_name.at("prints_then_fails");
  EXPECT_TRUE(std::holds_alternative<verdict::Failed>(printed.verdict));
  // The printed text comes first, then an empty line, then the report of the failure with the
  // test's name.
  EXPECT_TRUE(printed.output.in_memory().starts_with("hello\n\nthread 'prints_then_fails' ("))
      << printed.output.in_memory();
  EXPECT_NE(printed.output.in_memory().find("boom\n"), std::string::npos);
  EXPECT_TRUE(std::holds_alternative<verdict::Failed>(by_name.at("throws_int")->verdict));
  // The text of an exception derived from std::exception reaches the output; a thrown int is only
  // required to fail the test.
  EXPECT_NE(by_name.at("throws_error")->output.in_memory().find("bad"), std::string::npos);
  EXPECT_EQ(by_name.at("prints_megabytes")->output.size(), 4u << 20);
  EXPECT_EQ(by_name.at("leaves_a_thread")->output.in_memory(), "from child\n");
  EXPECT_TRUE(std::holds_alternative<verdict::Ok>(by_name.at("leaves_a_thread")->verdict));
}

TEST(RunOne, EscapingExceptionsAreReportedAtTheRegisteredName) {
  TestEntry test = owned("throws_error", []() -> TestOutcome { throw std::runtime_error("bad"); });
  // An exception that escapes does not say where it was thrown, so the report uses the place in
  // the descriptor: path, line and column, here tests/unit/example.cpp:12:7.
  test.descriptor.source_path = StoredText("tests/unit/example.cpp");
  test.descriptor.first_line = 12;
  test.descriptor.first_column = 7;
  TestEntry bench = fixed_bench(
      "throwing_bench", [](BenchHandle&) -> TestOutcome { throw std::out_of_range("far"); });
  bench.descriptor.source_path = StoredText("benches/example.cpp");
  bench.descriptor.first_line = 3;
  bench.descriptor.first_column = 20;
  const TestEntry entries[] = {test, bench};
  RunOptions options = with_threads(1);
  options.run_benchmarks = true;
  options.run_plain_tests = true;
  Recorder recorder;
  RunEventSink sink = recorder.sink();
  ASSERT_TRUE(run_selected(options, *options.thread_count, entries, sink));
  // Stops here if a result is missing, because the checks below use fixed positions: one thread
  // runs the test first and the benchmark after it.
  ASSERT_EQ(recorder.finished.size(), 2u);
  EXPECT_NE(recorder.finished[0].output.in_memory().find(
                ") panicked at tests/unit/example.cpp:12:7:\nbad\n"),
            std::string::npos)
      << recorder.finished[0].output.in_memory();
  EXPECT_NE(recorder.finished[1].output.in_memory().find(
                ") panicked at benches/example.cpp:3:20:\nfar\n"),
            std::string::npos)
      << recorder.finished[1].output.in_memory();
}

TEST(RunOne, NoCaptureLeavesOutputEmptyAndTimesOnlyWithLimits) {
  const TestEntry entries[] = {passing("a")};
  RunOptions options = with_threads(1);
  options.no_capture = true;
  Recorder untimed;
  RunEventSink sink = untimed.sink();
  ASSERT_TRUE(run_selected(options, *options.thread_count, entries, sink));
  EXPECT_TRUE(untimed.finished[0].output.empty());
  // The time is recorded only when limits are set. The second run sets default ones, and the same
  // passing test then has a time.
  EXPECT_FALSE(untimed.finished[0].exec_time);

  options.time_limits = TimeLimits{};
  Recorder timed;
  RunEventSink timed_sink = timed.sink();
  ASSERT_TRUE(run_selected(options, *options.thread_count, entries, timed_sink));
  EXPECT_TRUE(timed.finished[0].exec_time);
}

TEST(RunOneDeathTest, RefusedThreadRunsTheTestOnTheCallingThread) {
  // A stack no machine can map makes thread creation fail with the would-block error. The stack
  // size is read once per process, so the check runs in a fresh one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Set in this process before the check, because the fresh process takes over its environment.
  vorn::runner::testing::set_variable(EnvironmentVariable::MinStack, "1000000000000000000");
  EXPECT_EXIT(
      {
        bool on_calling_thread = false;
        const TestEntry entries[] = {owned("here", [&] {
          // Written by the body and read after the run. A plain bool is enough here, since the
          // expected case has both on one thread.
          on_calling_thread = is_main_thread();
          print_out("captured\n");
          return TestOutcome{};
        })};
        Recorder recorder;
        RunEventSink sink = recorder.sink();
        const bool ran = run_selected(with_threads(1), 1, entries, sink).has_value() &&
                         recorder.events.back() == "done here ok" &&
                         recorder.finished[0].output.in_memory() == "captured\n" &&
                         current_capture() == nullptr;
        std::exit(ran && on_calling_thread ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Later tests in this process and the processes it starts should not see the huge stack size.
  vorn::runner::testing::unset_variable(EnvironmentVariable::MinStack);
}

TEST(Judge, ExpectationRows) {
  TestDescriptor plain;
  TestDescriptor any = plain;
  any.panic_expectation = PanicExpectation::yes();
  TestDescriptor with_message = plain;
  with_message.panic_expectation = PanicExpectation::yes_with_message("needle");
  TestDescriptor empty_message = plain;
  // Every text contains the empty string, so this expectation accepts any failure that has a text.
  empty_message.panic_expectation = PanicExpectation::yes_with_message("");
  TestDescriptor located = any;
  located.source_path = StoredText("src/a.cpp");
  located.first_line = 12;
  located.first_column = 5;

  // The expected text stands in the middle, so the match must be a search and not a comparison of
  // the whole message.
  const FailurePayload hay("hay needle hay");
  const FailurePayload other("a \"b\"\n");
  // A failure whose value is not text. It satisfies an expectation without a message, but one with
  // a message cannot be searched for and names the type instead.
  const FailurePayload non_text(FailurePayload::OtherValue{std::any(3), "int"});
  struct Case {
    const TestDescriptor* descriptor;
    const FailurePayload* payload;
    std::string expected; // verdict name, then the message if any
  };
  // A null payload means that the test ended without a failure. When a failure was expected, the
  // message adds the place only if the descriptor has one, as the located row shows. The last two
  // rows fix the line breaks and spaces of the message exactly.
  const Case cases[] = {
      {&plain, nullptr, "ok"},
      {&plain, &hay, "failed"},
      {&any, &non_text, "ok"},
      {&any, nullptr, "failed-msg test did not panic as expected"},
      {&located, nullptr, "failed-msg test did not panic as expected at src/a.cpp:12:5"},
      {&with_message, nullptr, "failed-msg test did not panic as expected"},
      {&with_message, &hay, "ok"},
      {&empty_message, &other, "ok"},
      {&with_message, &other,
       "failed-msg panic did not contain expected string\n      panic message: \"a "
       "\\\"b\\\"\\n\"\n "
       "expected substring: \"needle\""},
      {&with_message, &non_text,
       "failed-msg expected panic with string value,\n found non-string value: `int`\n     "
       "expected substring: \"needle\""},
  };
  for (const Case& c : cases) {
    // Without limits and without a time, only the expectation and the payload decide.
    const TestVerdict verdict = judge(*c.descriptor, c.payload, std::nullopt, std::nullopt);
    std::string text = verdict_name(verdict);
    if (const auto* failed = std::get_if<verdict::FailedWithMessage>(&verdict)) {
      text += " " + failed->message;
    }
    EXPECT_EQ(text, c.expected);
  }
}

TEST(Judge, QuotedForm) {
  // The length 5 is given for the text with a zero byte, because the literal alone would end
  // there. The bytes c2 85 and e2 80 ae are the code points 85 and 202e and appear by number,
  // while the printable é stays as it is. The byte ff is not valid UTF-8 and becomes the
  // replacement character, bytes ef bf bd.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", "\"plain\""},
      {"back\\slash \"q\"", "\"back\\\\slash \\\"q\\\"\""},
      {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
      {std::string_view("nul\0!", 5), "\"nul\\0!\""},
      {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
      {"\xc2\x85 é \xe2\x80\xae", "\"\\u{85} é \\u{202e}\""},
      {"bad \xff end", "\"bad \xef\xbf\xbd end\""},
      {"", "\"\""},
  };
  for (const auto& [text, quoted] : cases) {
    EXPECT_EQ(quoted_with_code_point_escapes(text), quoted);
  }
}

TEST(Judge, TimeCheckAtTheCriticalLimit) {
  // The critical limit depends on the kind: 100 ms for a unit test, 120 s for a descriptor with
  // the default kind.
  TestDescriptor unit;
  unit.kind = TestKind::UnitTest;
  TestDescriptor unknown;
  TimeLimits enforced;
  enforced.fail_on_critical = true;
  TimeLimits reported;
  const FailurePayload failure("x");
  // The limit itself already counts as too long; one nanosecond less passes.
  EXPECT_EQ(verdict_name(judge(unit, nullptr, enforced, 100ms)), "timeout");
  EXPECT_EQ(verdict_name(judge(unit, nullptr, enforced, 100ms - 1ns)), "ok");
  // Without fail_on_critical, a time over the limit does not change the verdict.
  EXPECT_EQ(verdict_name(judge(unit, nullptr, reported, 1s)), "ok");
  EXPECT_EQ(verdict_name(judge(unit, nullptr, std::nullopt, 1s)), "ok");
  // A failure comes before the time check, so this test is "failed" although it also took too
  // long.
  EXPECT_EQ(verdict_name(judge(unit, &failure, enforced, 1s)), "failed");
  EXPECT_EQ(verdict_name(judge(unknown, nullptr, enforced, 120s)), "timeout");
  EXPECT_EQ(verdict_name(judge(unknown, nullptr, enforced, 119s)), "ok");
}

TEST(Judge, ASkipIgnoresTheTestUnlessAFailureIsLeft) {
  TestDescriptor plain;
  TestDescriptor any = plain;
  any.panic_expectation = PanicExpectation::yes();
  TimeLimits enforced;
  enforced.fail_on_critical = true;
  const FailurePayload failure("x");
  // Calls judge() with a skip reason and puts that reason behind the verdict's name. Reading it
  // with value() throws if the reason was lost, so a missing reason cannot go unnoticed.
  const auto judged = [](const TestDescriptor& descriptor, const FailurePayload* payload,
                         const std::optional<TimeLimits>& limits) {
    const TestVerdict verdict =
        judge(descriptor, payload, limits, std::chrono::nanoseconds(1s), "no device");
    const auto* ignored = std::get_if<verdict::Ignored>(&verdict);
    return verdict_name(verdict) + (ignored != nullptr ? " " + ignored->skip_reason.value() : "");
  };
  EXPECT_EQ(judged(plain, nullptr, std::nullopt), "ignored no device");
  // The failure outweighs the skip.
  EXPECT_EQ(judged(plain, &failure, std::nullopt), "failed");
  // Neither a missing expected failure nor a time past its limit fails a skipped test.
  EXPECT_EQ(judged(any, nullptr, std::nullopt), "ignored no device");
  // Here the failure is the expected one, so it is judged as usual and the test passes in spite of
  // the skip.
  EXPECT_EQ(judged(any, &failure, std::nullopt), "ok");
  EXPECT_EQ(judged(plain, nullptr, enforced), "ignored no device");
}

TEST(StatusToOutcome, ZeroPassesOthersFail) {
  EXPECT_TRUE(vorn::internal::status_to_outcome(0));
  // The status appears in the text with its sign.
  EXPECT_EQ(vorn::internal::status_to_outcome(-3).error(),
            "the test returned a termination value with a non-zero status code (-3) which "
            "indicates a failure");
  const TestEntry entries[] = {
      owned("status", [] { return vorn::internal::status_to_outcome(1); })};
  Recorder recorder;
  RunEventSink sink = recorder.sink();
  ASSERT_TRUE(run_selected(with_threads(1), 1, entries, sink));
  // The same failure seen through a whole run: a returned non-zero status ends as a plain
  // "failed".
  EXPECT_EQ(recorder.events.back(), "done status failed");
}

TEST(Benchmarks, ThroughputConversion) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The result is bytes * 1000 / median, with the median cut to its whole part: 4096 * 1000 / 2000
  // = 2048.
  EXPECT_EQ(detail::mb_per_second(2000.9, 4096), 2048u);
  // A median that is not a number, negative or below 1 counts as 1, which avoids dividing by zero:
  // 7 * 1000 / 1 = 7000.
  EXPECT_EQ(detail::mb_per_second(nan, 7), 7000u);
  EXPECT_EQ(detail::mb_per_second(-5, 7), 7000u);
  EXPECT_EQ(detail::mb_per_second(0.5, 7), 7000u);
  // A median too large for 64 bits counts as UINT64_MAX. It then cancels out against the bytes and
  // leaves 1000, which works only if the product with 1000 does not wrap.
  EXPECT_EQ(detail::mb_per_second(1e30, UINT64_MAX), 1000u);
  // Here the quotient itself does not fit, so the largest value is returned.
  EXPECT_EQ(detail::mb_per_second(1, UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(detail::mb_per_second(1000, 0), 0u);
}

TEST(Benchmarks, FailureAndMissingSummary) {
  const TestEntry entries[] = {
      fixed_bench("no_summary",
                  [](BenchHandle&) {
                    print_out("measured\n");
                    return TestOutcome{};
                  }),
      fixed_bench("fails", [](BenchHandle&) { return TestOutcome::failure("x"); }),
  };
  RunOptions options = with_threads(1);
  options.run_benchmarks = true;
  Recorder recorder;
  RunEventSink sink = recorder.sink();
  ASSERT_TRUE(run_selected(options, *options.thread_count, entries, sink));
  const auto& bench = std::get<verdict::Bench>(recorder.finished[0].verdict);
  EXPECT_EQ(bench.measurement.mb_per_second, 0u);
  EXPECT_EQ(bench.measurement.summary.median, 0.0);
  EXPECT_EQ(recorder.finished[0].output.in_memory(), "measured\n");
  EXPECT_EQ(verdict_name(recorder.finished[1].verdict), "failed");
  // No capture may be left on the calling thread after the benchmarks, or later output in this
  // process would go into it.
  EXPECT_EQ(current_capture(), nullptr);
}

} // namespace
