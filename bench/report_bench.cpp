// Costs of the report paths that scale with captured output and with the number of tests.
#include "vorn/runner/report/json_escape.h"
#include "vorn/runner/report/json_writer.h"
#include "vorn/runner/report/junit_writer.h"
#include "vorn/runner/report/utf8_repair.h"
#include "vorn/runner/report/xml_escape.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using namespace vorn::runner;

// About 1 MiB of typical test output: text lines with some non-ASCII and a colour sequence.
std::string typical_output() {
  // The two bytes \xC3\xA9 form one valid UTF-8 character, and \x1b opens and closes the colour
  // sequence.
  std::string line =
      "assertion at row 17, column 4: expected 12 got 13 caf\xC3\xA9 \x1b[31mred\x1b[m\n";
  std::string text;
  // Whole lines are appended until the size reaches 1,048,576 bytes, so the result passes 1 MiB by
  // less than one line and never ends inside a character.
  while (text.size() < (1u << 20)) {
    text += line;
  }
  return text;
}

// The input is built before the loop, which keeps its cost out of the timing. DoNotOptimize stops
// the compiler from dropping the unused result.
void BM_RepairUtf8(benchmark::State& state) {
  const std::string output = typical_output();
  for (auto _ : state) {
    benchmark::DoNotOptimize(repair_utf8(output));
  }
  // Throughput counts input bytes, not the bytes of the result, so the figures of the three text
  // benchmarks can be compared.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output.size()));
}
BENCHMARK(BM_RepairUtf8);

// Each line of the input holds two ESC bytes and a newline, control characters that JSON forbids
// unescaped in a string.
void BM_EscapeJsonText(benchmark::State& state) {
  const std::string output = typical_output();
  for (auto _ : state) {
    benchmark::DoNotOptimize(escape_json_text(output));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output.size()));
}
BENCHMARK(BM_EscapeJsonText);

// The input contains no `]]>`, so this measures text without a CDATA terminator in it.
void BM_WrapCdata(benchmark::State& state) {
  const std::string output = typical_output();
  for (auto _ : state) {
    benchmark::DoNotOptimize(wrap_cdata(output));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output.size()));
}
BENCHMARK(BM_WrapCdata);

TestDescriptor bench_test() {
  TestDescriptor test;
  test.test_name = TestLabel::fixed("tests::amp_block_layouts_are_bijections");
  return test;
}

// One passing test's record, written to /dev/null.
void BM_JsonResultRecord(benchmark::State& state) {
  const int fd = ::open("/dev/null", O_WRONLY);
  // One writer serves all iterations, so its construction is not timed.
  JsonWriter writer(ConsoleSink::plain(fd));
  const TestDescriptor test = bench_test();
  const RunTally tally;
  for (auto _ : state) {
    benchmark::DoNotOptimize(writer.on_result(test, verdict::Ok{}, std::chrono::milliseconds(3),
                                              CapturedOutput(), tally));
  }
  ::close(fd);
}
BENCHMARK(BM_JsonResultRecord);

// A JUnit document of 1,000 passing tests, written to /dev/null.
void BM_JunitThousandTests(benchmark::State& state) {
  const int fd = ::open("/dev/null", O_WRONLY);
  const TestDescriptor test = bench_test();
  RunTally tally;
  // Keep these counts equal to the number of results reported by the inner loop.
  tally.total = tally.passed = 1000;
  for (auto _ : state) {
    // A new writer per iteration starts a new document, and its construction is part of the
    // measured time. The descriptor is shared and stays open until the loop ends.
    JunitWriter writer(ConsoleSink::plain(fd));
    for (int i = 0; i < 1000; ++i) {
      benchmark::DoNotOptimize(writer.on_result(test, verdict::Ok{}, std::chrono::milliseconds(3),
                                                CapturedOutput(), tally));
    }
    benchmark::DoNotOptimize(writer.on_run_finish(tally));
  }
  ::close(fd);
}
BENCHMARK(BM_JunitThousandTests);

} // namespace

BENCHMARK_MAIN();
