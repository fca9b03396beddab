/*
 * These tests drive the two console writers through the calls a run makes (start, test start,
 * result, finish) and compare every byte written. A RunTally travels beside the writer: the finish
 * helper updates it with each verdict, and on_run_finish prints its counts and options. Text goes
 * to a temporary output file through a plain sink, or through a styled sink where colours matter.
 * Whether a run is single-threaded or multithreaded decides when a test's name is written, so many
 * expected texts depend on that option.
 */
#include "vorn/runner/report/pretty_writer.h"
#include "vorn/runner/report/terse_writer.h"

#include "report_test_support.h"

#include <gtest/gtest.h>

#include <array>

namespace vorn::runner {
namespace {

using namespace std::chrono_literals;
using testing::finish;
using testing::make_bench;
using testing::make_ignored;
using testing::make_test;
using testing::OutputFile;

TEST(PrettyWriter, SingleThreadedRunWithFailureSection) {
  OutputFile out;
  PrettyWriter writer(out.plain_sink(), {});
  RunTally tally;
  // Only the total is set by hand; the passed and failed counts in the expected last line come
  // from the finish calls.
  tally.total = 2;
  const TestDescriptor good = make_test("a::good");
  const TestDescriptor bad = make_test("a::bad");
  ASSERT_TRUE(writer.on_run_start(2, std::nullopt));
  ASSERT_TRUE(writer.on_test_start(good));
  EXPECT_EQ(out.text(), "\nrunning 2 tests\ntest a::good ... "); // visible while it runs
  // With show_success_output off, this output is dropped, while the failed test's output below
  // gets its own section.
  ASSERT_TRUE(finish(writer, tally, good, verdict::Ok{}, "quiet\n"));
  ASSERT_TRUE(writer.on_test_start(bad));
  ASSERT_TRUE(finish(writer, tally, bad, verdict::Failed{}, "boom\n"));
  // A suite time adds "finished in 0.25s" to the result line; without one the line ends after the
  // filtered count.
  tally.suite_time = 250ms;
  ASSERT_TRUE(writer.on_run_finish(tally));
  EXPECT_EQ(out.text(), "\nrunning 2 tests\n"
                        "test a::good ... ok\n"
                        "test a::bad ... FAILED\n"
                        "\nfailures:\n"
                        "\n---- a::bad stdout ----\nboom\n\n"
                        "\nfailures:\n    a::bad\n"
                        "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; "
                        "0 filtered out; finished in 0.25s\n\n");
}

TEST(PrettyWriter, MultithreadedLinesVerdictWordsAndSortedSections) {
  OutputFile out;
  TestDescriptor should_panic = make_test("z::panics");
  should_panic.panic_expectation = PanicExpectation::yes();
  TestDescriptor padded;
  // Padding fills the name up to longest_name: "pad" gets three spaces to reach 6, and one more
  // precedes the dots. Unpadded names are written at their own length, longer or shorter.
  padded.test_name = TestLabel::aligned(TestLabel::fixed("pad"), LabelPadding::RightPadded);
  PrettyWriter writer(
      out.plain_sink(),
      {.use_color = true, .longest_name = 6, .is_multithreaded = true}); // colour on a plain sink
  RunTally tally;
  tally.show_success_output = true;
  tally.filtered_out = 3;
  // The heading prints the count it is given, so it says one test although several results follow.
  // The seed appears because one is passed.
  ASSERT_TRUE(writer.on_run_start(1, 42));
  ASSERT_TRUE(writer.on_test_start(should_panic)); // nothing while several threads run
  // A success without output gets no output block but still appears in the list of successes. That
  // list is sorted by name, so "pad" comes before "z::panics" although it finished later.
  ASSERT_TRUE(finish(writer, tally, should_panic, verdict::Ok{}, ""));
  // 0xFF cannot occur in UTF-8, so the report shows the replacement character U+FFFD, bytes EF BF
  // BD, in its place.
  ASSERT_TRUE(finish(writer, tally, padded, verdict::Ok{}, "out \xFF\n"));
  // The message stands in the output section as a "note:" line, even though nothing was captured.
  ASSERT_TRUE(finish(writer, tally, make_test("m::msg"), verdict::FailedWithMessage{"why"}));
  ASSERT_TRUE(finish(writer, tally, make_ignored("ign", "slow"), verdict::Ignored{}));
  ASSERT_TRUE(finish(writer, tally, make_ignored("ign2", std::nullopt), verdict::Ignored{}));
  // A timed-out test counts among the two failed in the result line, yet is listed in a section of
  // its own instead of under plain failures.
  ASSERT_TRUE(finish(writer, tally, make_test("b::timed"), verdict::TimedOut{}, "late\n"));
  // The printed spread is the third argument minus the second, here 3 - 1 = 2.00. The last
  // argument is 0, so no throughput is written.
  ASSERT_TRUE(finish(writer, tally, make_test("bench"), verdict::Bench{make_bench(5, 1, 3, 0, 0)}));
  // This is a notice about a test still running: it writes a line but adds to no count and no
  // section.
  ASSERT_TRUE(writer.on_timeout(make_test("slow::one")));
  ASSERT_TRUE(writer.on_run_finish(tally));
  EXPECT_EQ(out.text(),
            "\nrunning 1 test (shuffle seed: 42)\n"
            "test z::panics - should panic ... ok\n"
            "test pad    ... ok\n"
            "test m::msg ... FAILED\n"
            "test ign ... ignored, slow\n"
            "test ign2 ... ignored\n"
            "test b::timed ... FAILED (time limit exceeded)\n"
            "test bench ... bench:           5.00 ns/iter (+/- 2.00)\n"
            "test slow::one has been running for over 60 seconds\n"
            "\nsuccesses:\n"
            "\n---- pad stdout ----\nout \xEF\xBF\xBD\n\n"
            "\nsuccesses:\n    pad\n    z::panics\n"
            "\nfailures:\n"
            "\n---- m::msg stdout ----\nnote: why\n"
            "\nfailures:\n    m::msg\n"
            "\nfailures (time limit exceeded):\n"
            "\n---- b::timed stdout ----\nlate\n\n"
            "\nfailures (time limit exceeded):\n    b::timed\n"
            "\ntest result: FAILED. 2 passed; 2 failed; 2 ignored; 1 measured; 3 filtered out\n\n");
}

TEST(PrettyWriter, EmptyRunAndSuccessSectionWithoutOutput) {
  OutputFile out;
  PrettyWriter writer(out.plain_sink(), {.is_multithreaded = true});
  RunTally tally;
  tally.show_success_output = true;
  ASSERT_TRUE(writer.on_run_start(0, std::nullopt));
  // Finished in the order b, a, and printed in that order as results, but the closing list is
  // sorted. With no output captured, the first "successes:" heading is followed at once by the
  // second.
  ASSERT_TRUE(finish(writer, tally, make_test("b"), verdict::Ok{}));
  ASSERT_TRUE(finish(writer, tally, make_test("a"), verdict::Ok{}));
  // 1 ms is rounded to two decimals and prints as 0.00s; being set is enough for the time to
  // appear.
  tally.suite_time = 1ms;
  ASSERT_TRUE(writer.on_run_finish(tally));
  EXPECT_EQ(out.text(), "\nrunning 0 tests\ntest b ... ok\ntest a ... ok\n"
                        "\nsuccesses:\n\nsuccesses:\n    a\n    b\n"
                        "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; "
                        "0 filtered out; finished in 0.00s\n\n");
}

TEST(PrettyWriter, ExecutionTimeAgainstLimits) {
  TimeLimits limits;
  // The first value is the warning limit and the second the critical one.
  limits.unit_test = {Milliseconds(500), Milliseconds(1000)};
  // The Unknown row is measured against limits of its own kind, not the unit limits above.
  const struct {
    TestKind kind;
    std::chrono::nanoseconds time;
    const char* text;
  } cases[] = {
      {TestKind::UnitTest, 499'999'999ns, " <0.500s>"}, // rounds up in print, below the limit
      {TestKind::UnitTest, 500ms, " <0.500s>"},
      {TestKind::UnitTest, 1s, " <1.000s>"},
      {TestKind::Unknown, 120s, " <120.000s>"},
  };
  for (const auto& c : cases) {
    // A new file per row keeps the comparison to one exact line. Colour is requested, but the
    // plain sink writes no escape codes, so rows at and above the limits look the same as those
    // below.
    OutputFile out;
    PrettyWriter writer(out.plain_sink(),
                        {.use_color = true, .is_multithreaded = true, .time_limits = limits});
    RunTally tally;
    ASSERT_TRUE(finish(writer, tally, make_test("t", c.kind), verdict::Ok{}, "", c.time));
    EXPECT_EQ(out.text(), std::string("test t ... ok") + c.text + "\n");
  }
  OutputFile out;
  // Without time_limits the elapsed time is left out, even though 5 s is passed in.
  PrettyWriter without_limits(out.plain_sink(), {.is_multithreaded = true});
  RunTally tally;
  ASSERT_TRUE(finish(without_limits, tally, make_test("t"), verdict::Ok{}, "", 5s));
  EXPECT_EQ(out.text(), "test t ... ok\n");
}

// Colour bytes come from the terminal entry; this runs once the sink expands "setaf".
TEST(PrettyWriter, ColoursVerdictsAndTimesOnATerminal) {
  // A hand-made terminal entry keeps the expected bytes independent of the machine's TERM. In
  // "setaf", %p1%d prints the colour number, so colour 2 becomes "\x1b[32m".
  TermCapabilities capabilities;
  capabilities.strings["setaf"] = "\x1b[3%p1%dm";
  capabilities.strings["setab"] = "\x1b[4%p1%dm";
  capabilities.strings["sgr0"] = "\x1b[m";
  capabilities.numbers["colors"] = 8;
  {
    OutputFile probe;
    ConsoleSink sink = ConsoleSink::styled(capabilities, probe.fd());
    // The probe writes to a separate file, so its escape codes cannot end up in the texts compared
    // below.
    if (!sink.set_foreground(2)) {
      GTEST_SKIP() << "this console sink writes no colours yet";
    }
  }
  TimeLimits limits;
  limits.unit_test = {Milliseconds(500), Milliseconds(1000)};
  // Both limits are inclusive: 500 ms already prints in yellow (33) and 1 s in red (31), while 100
  // ms stays uncoloured. The leading space lies inside the coloured part.
  const struct {
    std::chrono::nanoseconds time;
    const char* text;
  } cases[] = {
      {100ms, " <0.100s>"},
      {500ms, "\x1b[33m <0.500s>\x1b[m"},
      {1s, "\x1b[31m <1.000s>\x1b[m"},
  };
  for (const auto& c : cases) {
    OutputFile out;
    PrettyWriter writer(ConsoleSink::styled(capabilities, out.fd()),
                        {.use_color = true, .is_multithreaded = true, .time_limits = limits});
    RunTally tally;
    ASSERT_TRUE(
        finish(writer, tally, make_test("t", TestKind::UnitTest), verdict::Ok{}, "", c.time));
    EXPECT_EQ(out.text(), std::string("test t ... \x1b[32mok\x1b[m") + c.text + "\n");
  }
  OutputFile out;
  // The sink can write colours here, but use_color is left off, so neither the verdict nor a time
  // at the critical limit gets any. The time itself still appears.
  PrettyWriter colourless(ConsoleSink::styled(capabilities, out.fd()),
                          {.is_multithreaded = true, .time_limits = limits});
  RunTally tally;
  ASSERT_TRUE(
      finish(colourless, tally, make_test("t", TestKind::UnitTest), verdict::Failed{}, "", 1s));
  EXPECT_EQ(out.text(), "test t ... FAILED <1.000s>\n");
}

TEST(PrettyWriter, Listing) {
  OutputFile out;
  PrettyWriter writer(out.plain_sink(), {});
  ASSERT_TRUE(writer.on_discovery_start());
  ASSERT_TRUE(writer.on_test_discovered(make_test("tests::one"), "test"));
  ASSERT_TRUE(writer.on_test_discovered(make_test("b"), "benchmark"));
  // The first two counts are tests and benchmarks, each with its own singular and plural; the
  // third is not printed.
  ASSERT_TRUE(writer.on_discovery_finish({1, 1, 0}));
  EXPECT_EQ(out.text(), "tests::one: test\nb: benchmark\n\n1 test, 1 benchmark\n");

  OutputFile empty;
  PrettyWriter nothing(empty.plain_sink(), {});
  // Zero tests and zero benchmarks give the summary without the blank line that otherwise precedes
  // it, as in the next call.
  ASSERT_TRUE(nothing.on_discovery_finish({0, 0, 0}));
  ASSERT_TRUE(nothing.on_discovery_finish({5, 2, 1}));
  EXPECT_EQ(empty.text(), "0 tests, 0 benchmarks\n\n5 tests, 2 benchmarks\n");
}

// Both writers are used through the ReportWriter interface on a sink whose writes fail, to show
// that an error is returned by the call that met it and not held back until the run ends.
TEST(ConsoleWriters, ReturnWriteErrorsAtOnce) {
  RunTally tally;
  PrettyWriter pretty(testing::broken_sink(), {});
  TerseWriter terse(testing::broken_sink(), {});
  for (ReportWriter* writer : std::array<ReportWriter*, 2>{&pretty, &terse}) {
    // The first call already has to fail, and with the system's own error code kept.
    EXPECT_EQ(writer->on_run_start(1, std::nullopt).error(),
              std::error_code(EBADF, std::system_category()));
    // After the first error the writer goes on reporting failure for later calls instead of
    // appearing to succeed.
    EXPECT_FALSE(
        writer->on_result(make_test("t"), verdict::Ok{}, std::nullopt, CapturedOutput(), tally));
    EXPECT_FALSE(writer->on_run_finish(tally));
  }
}

TEST(TerseWriter, WrapsLinesAt87WithProgressMarks) {
  OutputFile out;
  TerseWriter writer(out.plain_sink(), {.is_multithreaded = true});
  RunTally tally;
  ASSERT_TRUE(writer.on_run_start(200, std::nullopt));
  const TestDescriptor test = make_test("t");
  // 200 marks make two full rows of 87 and a last one of 26. A full row ends with the number of
  // tests done so far, 87 and then 174, while the last row gets just a line break from
  // on_run_finish.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(writer.on_test_start(test));
    ASSERT_TRUE(finish(writer, tally, test, verdict::Ok{}));
  }
  ASSERT_TRUE(writer.on_run_finish(tally));
  EXPECT_EQ(out.text(), "\nrunning 200 tests\n" + std::string(87, '.') + " 87/200\n" +
                            std::string(87, '.') + " 174/200\n" + std::string(26, '.') +
                            "\ntest result: ok. 200 passed; 0 failed; 0 ignored; 0 measured; "
                            "0 filtered out\n\n");
}

TEST(TerseWriter, FailuresStandOnTheirOwnLine) {
  OutputFile out;
  TerseWriter writer(out.plain_sink(), {});
  RunTally tally;
  ASSERT_TRUE(writer.on_run_start(9, std::nullopt));
  // No marks have been written yet, so the failure starts at once without an empty line before it.
  ASSERT_TRUE(finish(writer, tally, make_test("first"), verdict::Failed{}, "one\n"));
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(finish(writer, tally, make_test("t"), verdict::Ok{}));
  }
  ASSERT_TRUE(finish(writer, tally, make_test("i"), verdict::Ignored{}));
  // A failure closes the row of marks first, adding the count of finished tests: one failure, four
  // passes and one ignored give "6/9". It counts as failed, but the closing failure list names
  // only "first".
  ASSERT_TRUE(finish(writer, tally, make_test("late"), verdict::TimedOut{}));
  // A benchmark gets a whole line, with the throughput shown because the last argument is 7. The
  // mark after it starts a new row.
  ASSERT_TRUE(finish(writer, tally, make_test("b"), verdict::Bench{make_bench(1, 1, 1, 0, 7)}));
  ASSERT_TRUE(finish(writer, tally, make_test("t"), verdict::Ok{}));
  ASSERT_TRUE(writer.on_run_finish(tally));
  EXPECT_EQ(out.text(), "\nrunning 9 tests\n"
                        "first --- FAILED\n"
                        "....i 6/9\n"
                        "late --- FAILED\n"
                        "bench:           1.00 ns/iter (+/- 0.00) = 7 MB/s\n"
                        ".\nfailures:\n\n---- first stdout ----\none\n\n"
                        "\nfailures:\n    first\n" // no time-limit section
                        "\ntest result: FAILED. 5 passed; 2 failed; 1 ignored; 1 measured; "
                        "0 filtered out\n\n");
}

TEST(TerseWriter, NameHeadsOnlyForPaddedNamesAndMultithreadedBenches) {
  OutputFile out;
  TestDescriptor padded;
  padded.test_name = TestLabel::aligned(TestLabel::fixed("pb"), LabelPadding::RightPadded);
  TerseWriter single(out.plain_sink(), {.longest_name = 4});
  // A plain name writes nothing at the start; the padded one that follows writes its head at once,
  // filled to 4 characters.
  ASSERT_TRUE(single.on_test_start(make_test("plain")));
  ASSERT_TRUE(single.on_test_start(padded));
  EXPECT_EQ(out.text(), "test pb   ... ");

  OutputFile multi_out;
  TerseWriter multi(multi_out.plain_sink(), {.longest_name = 4, .is_multithreaded = true});
  RunTally tally;
  // With several threads the start writes nothing, so the head appears once, together with the
  // benchmark result. Writing it early could mix it with lines from other tests.
  ASSERT_TRUE(multi.on_test_start(padded));
  ASSERT_TRUE(finish(multi, tally, padded, verdict::Bench{make_bench(2, 1, 1, 0, 0)}));
  EXPECT_EQ(multi_out.text(), "test pb   ... bench:           2.00 ns/iter (+/- 0.00)\n");
}

TEST(TerseWriter, IgnoreMessageOfASingleIgnoredTest) {
  // The trailer needs both a run of exactly one test and a reason. The last row has a reason but
  // announces two tests, so the total given to on_run_start decides, not the number that finished.
  const struct {
    std::uint64_t total;
    std::optional<std::string> reason;
    const char* trailer;
  } cases[] = {
      {1, "slow", "test: skip, ignore_message: slow\n\n"},
      {1, std::nullopt, ""},
      {2, "slow", ""},
  };
  for (const auto& c : cases) {
    OutputFile out;
    TerseWriter writer(out.plain_sink(), {});
    RunTally tally;
    ASSERT_TRUE(writer.on_run_start(c.total, std::nullopt));
    ASSERT_TRUE(finish(writer, tally, make_ignored("skip", c.reason), verdict::Ignored{}));
    ASSERT_TRUE(writer.on_run_finish(tally));
    EXPECT_EQ(out.text(), "\nrunning " + std::to_string(c.total) +
                              (c.total == 1 ? " test\n" : " tests\n") +
                              "i\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; "
                              "0 filtered out\n\n" +
                              c.trailer);
  }
}

TEST(TerseWriter, ListingWritesOnlyTheNames) {
  OutputFile out;
  TerseWriter writer(out.plain_sink(), {});
  ASSERT_TRUE(writer.on_discovery_start());
  ASSERT_TRUE(writer.on_test_discovered(make_test("tests::one"), "test"));
  // No summary follows, unlike the pretty writer's listing; the kind word still stands after the
  // name.
  ASSERT_TRUE(writer.on_discovery_finish({1, 0, 0}));
  EXPECT_EQ(out.text(), "tests::one: test\n");
}

} // namespace
} // namespace vorn::runner
