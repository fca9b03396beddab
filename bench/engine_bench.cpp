// Cost of the run engine per test: 1,000 trivial tests through run_selected with a sink that
// discards every event, sequentially and with two test threads.
#include "vorn/runner/engine/run_loop.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace vorn::runner;

TestOutcome trivial() {
  return {};
}

std::vector<TestEntry> trivial_entries(std::size_t count) {
  // Names live as long as the process, like those of a registration list fixed at build time.
  static std::vector<std::string> names;
  names.clear();
  names.reserve(count);
  std::vector<TestEntry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    names.push_back("suite::module_" + std::to_string(i / 100) + "::trivial_test_" +
                    std::to_string(i));
    TestEntry entry = make_entry(TestDescriptor{}, FixedTest{trivial});
    entry.descriptor.test_name = TestLabel::fixed(names.back());
    entry.descriptor.source_path = StoredText("bench/engine_bench.cpp");
    entries.push_back(std::move(entry));
  }
  return entries;
}

void run_trivial_tests(benchmark::State& state) {
  const std::vector<TestEntry> entries = trivial_entries(1000);
  RunOptions options;
  options.thread_count = static_cast<std::size_t>(state.range(0));
  RunEventSink sink = [](RunEvent&&) -> WriteResult { return {}; };
  for (auto _ : state) {
    const WriteResult result = run_selected(options, *options.thread_count, entries, sink);
    if (!result) {
      state.SkipWithError("the sink failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries.size()));
  state.counters["ns_per_test"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(entries.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(run_trivial_tests)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
