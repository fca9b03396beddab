#pragma once

#include "vorn/runner/records/bench_handle.h"
#include "vorn/runner/records/test_descriptor.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace vorn::runner {

// What a test or benchmark function returns: success, or a failure text.
using TestOutcome = std::expected<void, std::string>;

using TestFunction = TestOutcome (*)();
using BenchFunction = TestOutcome (*)(BenchHandle&);
using OwnedTestFunction = std::move_only_function<TestOutcome()>;
using OwnedBenchFunction = std::move_only_function<TestOutcome(BenchHandle&)>;

struct FixedTest {
  TestFunction function;
};
struct FixedBenchmark {
  BenchFunction function;
};
struct FixedBenchmarkAsTest {
  BenchFunction function;
};
// Owned callables are shared so that entries stay copyable; an OwnedTest is called at most once.
struct OwnedTest {
  std::shared_ptr<OwnedTestFunction> function;
};
struct OwnedBenchmark {
  std::shared_ptr<OwnedBenchFunction> function;
};
struct OwnedBenchmarkAsTest {
  std::shared_ptr<OwnedBenchFunction> function;
};

// What an entry runs; the alternatives' order is the kinds' order.
using TestRunnable = std::variant<FixedTest, FixedBenchmark, FixedBenchmarkAsTest, OwnedTest,
                                  OwnedBenchmark, OwnedBenchmarkAsTest>;

// True for the two kinds measured as benchmarks.
constexpr bool is_benchmark(const TestRunnable& runnable) {
  return std::holds_alternative<FixedBenchmark>(runnable) ||
         std::holds_alternative<OwnedBenchmark>(runnable);
}

struct TestEntry {
  TestDescriptor descriptor;
  TestRunnable runnable;
};

} // namespace vorn::runner
