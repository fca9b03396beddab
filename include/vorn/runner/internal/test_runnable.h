#pragma once

#include "vorn/runner/bench_handle.h"
#include "vorn/runner/internal/shared_callable.h"
#include "vorn/runner/outcome.h"

#include <variant>

namespace vorn::runner {
using TestFunction = TestOutcome (*)();
using BenchFunction = TestOutcome (*)(BenchHandle&);
} // namespace vorn::runner

namespace vorn::internal {

using OwnedTestFunction = SharedCallable<runner::TestOutcome()>;
using OwnedBenchFunction = SharedCallable<runner::TestOutcome(runner::BenchHandle&)>;

struct FixedTest {
  runner::TestFunction function;
};
struct FixedBenchmark {
  runner::BenchFunction function;
};
struct FixedBenchmarkAsTest {
  runner::BenchFunction function;
};
// Callables made at run time, shared so that entries stay copyable; an OwnedTest is called at
// most once.
struct OwnedTest {
  OwnedTestFunction function;
};
struct OwnedBenchmark {
  OwnedBenchFunction function;
};
struct OwnedBenchmarkAsTest {
  OwnedBenchFunction function;
};

// What an entry runs; the alternatives' order is the kinds' order.
using TestRunnable = std::variant<FixedTest, FixedBenchmark, FixedBenchmarkAsTest, OwnedTest,
                                  OwnedBenchmark, OwnedBenchmarkAsTest>;

// True for the two kinds measured as benchmarks.
constexpr bool is_benchmark(const TestRunnable& runnable) {
  return std::holds_alternative<FixedBenchmark>(runnable) ||
         std::holds_alternative<OwnedBenchmark>(runnable);
}

} // namespace vorn::internal
