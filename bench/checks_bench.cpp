// What a passing check costs, outside and inside a context scope, and what opening a scope costs.
#include <vorn/runner.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace vorn::runner;

void BM_PassingCheck(benchmark::State& state) {
  int value = 4;
  for (auto _ : state) {
    benchmark::DoNotOptimize(value);
    check_eq(value, 4);
  }
}
BENCHMARK(BM_PassingCheck);

void BM_PassingCheckInContext(benchmark::State& state) {
  int value = 4;
  const std::string name = "a=1";
  const auto scope = context("row ", value, ": ", name);
  for (auto _ : state) {
    benchmark::DoNotOptimize(value);
    check_eq(value, 4);
  }
}
BENCHMARK(BM_PassingCheckInContext);

// Opening and closing a scope of three values, one of them a string.
void BM_EnterContext(benchmark::State& state) {
  int row = 3;
  const std::string name = "a=1";
  for (auto _ : state) {
    const auto scope = context("row ", row, ": ", name);
    benchmark::DoNotOptimize(&scope);
  }
}
BENCHMARK(BM_EnterContext);

// The failing path: a check's text and its report, written into failure_text_of's buffer.
void BM_FailingCheck(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(failure_text_of([] { check_eq(1, 2); }));
  }
}
BENCHMARK(BM_FailingCheck);

void BM_FailingCheckInContext(benchmark::State& state) {
  int row = 3;
  const std::string name = "a=1";
  const auto scope = context("row ", row, ": ", name);
  for (auto _ : state) {
    benchmark::DoNotOptimize(failure_text_of([] { check_eq(1, 2); }));
  }
}
BENCHMARK(BM_FailingCheckInContext);

} // namespace

BENCHMARK_MAIN();
