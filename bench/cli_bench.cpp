// Cost of the runner's command line at start-up: scanning and checking typical argument
// lists, and building the help text.
#include "vorn/runner/cli/command_line.h"
#include "vorn/runner/cli/help_text.h"
#include "vorn/runner/cli/option_parser.h"
#include "vorn/runner/cli/option_table.h"
#include "vorn/runner/process/environment_snapshot.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using vorn::runner::parse_run_options;

void parse_only_program_name(benchmark::State& state) {
  ::unsetenv("VORN_TEST_NOCAPTURE");
  // Retaken after the unsetenv, so the snapshot is made from an environment without
  // VORN_TEST_NOCAPTURE, whatever the calling shell had set.
  vorn::runner::retake_environment_snapshot();
  const std::vector<std::string> arguments{"vorn-gemm-e2e"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse_run_options(arguments));
  }
}
BENCHMARK(parse_only_program_name);

void parse_typical_command_line(benchmark::State& state) {
  ::unsetenv("VORN_TEST_NOCAPTURE");
  vorn::runner::retake_environment_snapshot();
  // Mixes the argument forms: a value joined by "=", values given as the next argument, bare long
  // and short flags, and a positional test name.
  const std::vector<std::string> arguments{"vorn-gemm-e2e",
                                           "--test-threads=4",
                                           "--skip",
                                           "slow",
                                           "--exact",
                                           "-q",
                                           "--color",
                                           "never",
                                           "tests::amp_block_layouts_are_bijections"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse_run_options(arguments));
  }
}
BENCHMARK(parse_typical_command_line);

void scan_many_filters(benchmark::State& state) {
  std::vector<std::string> arguments;
  // Each step adds one positional filter and one joined --skip, so Arg(1000) builds 2,000
  // arguments before timing starts.
  for (int i = 0; i < state.range(0); ++i) {
    arguments.push_back("tests::filter_" + std::to_string(i));
    arguments.push_back("--skip=tests::skip_" + std::to_string(i));
  }
  for (auto _ : state) {
    // Times the scan alone, without parse_run_options; the unqualified call is found through the
    // namespace of the option table's type.
    benchmark::DoNotOptimize(scan_arguments(vorn::runner::runner_option_table(), arguments));
  }
  // Counts arguments, not scans: with 2,000 arguments, 50 iterations report 100,000 items, so the
  // rate stays comparable if the Arg changes.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(arguments.size()));
}
BENCHMARK(scan_many_filters)->Arg(1000);

void build_help_text(benchmark::State& state) {
  for (auto _ : state) {
    // DoNotOptimize keeps the unused text from being optimized away together with the work that
    // builds it.
    benchmark::DoNotOptimize(vorn::runner::help_text("vorn-gemm-e2e"));
  }
}
BENCHMARK(build_help_text);

} // namespace

BENCHMARK_MAIN();
