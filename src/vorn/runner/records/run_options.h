#pragma once

#include "vorn/runner/records/test_entry_parts.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::runner {

enum class IgnoredSelection : std::uint8_t { No, Yes, Only };
enum class ColorChoice : std::uint8_t { Auto, Always, Never };

// Whole milliseconds, exact up to 2^64 - 1.
using Milliseconds = std::chrono::duration<std::uint64_t, std::milli>;

struct LimitPair {
  Milliseconds warn_after;
  Milliseconds critical_after;
};

struct TimeLimits {
  bool fail_on_critical = false;
  LimitPair unit_test{Milliseconds(50), Milliseconds(100)};
  LimitPair integration_test{Milliseconds(500), Milliseconds(1000)};
  LimitPair doc_test{Milliseconds(500), Milliseconds(1000)};
};

// The fixed pair of tests of kind Unknown.
inline constexpr LimitPair kUnknownKindLimits{Milliseconds(60'000), Milliseconds(120'000)};

// The pair that applies to tests of the given kind.
constexpr LimitPair limits_for(const TimeLimits& limits, TestKind kind) {
  switch (kind) {
  case TestKind::UnitTest:
    return limits.unit_test;
  case TestKind::IntegrationTest:
    return limits.integration_test;
  case TestKind::DocTest:
    return limits.doc_test;
  case TestKind::Unknown:
    break;
  }
  return kUnknownKindLimits;
}

// True when a measured time is at or above a limit; never overflows.
constexpr bool reaches_limit(std::chrono::nanoseconds elapsed, Milliseconds limit) {
  if (elapsed.count() < 0) {
    return false;
  }
  // elapsed >= limit ms  <=>  floor(elapsed / 1 ms) >= limit, as the limit is whole milliseconds.
  return static_cast<std::uint64_t>(elapsed.count()) / 1'000'000u >= limit.count();
}

// Where each test runs: on its own thread in the runner's process, or in a process of its own.
enum class TestIsolation : std::uint8_t { Thread, Process };

// The time a test may run before the runner ends it (in its own process) or the run (on a
// thread), with the value as the reports show it ("2", "0.5").
struct FinishLimit {
  std::chrono::nanoseconds limit{};
  std::string seconds_text;
};

// The failure of a test that passed the limit, on a thread or in its own process.
inline std::string did_not_finish_text(const FinishLimit& finish_limit) {
  return "the test did not finish within " + finish_limit.seconds_text + " s";
}

struct EntryOptions {
  bool show_success_output = false;
};

// All settings of one run, built once by the command line (and by `runner_main` for the two read
// only for a run) and read-only afterwards. The variables among them come from the process's
// snapshot of its environment (`process/environment_snapshot.h`), as do those read where they are
// used (the thread count, the stack size, the terminal's).
struct RunOptions {
  bool list_only = false;
  std::vector<std::string> name_filters;
  bool exact_match = false;
  std::vector<std::string> skip_filters;
  IgnoredSelection ignored_selection = IgnoredSelection::No;
  bool exclude_expected_panics = false;
  bool run_plain_tests = true;
  bool run_benchmarks = false;
  std::optional<std::string> log_file;
  // Where the run also writes its JUnit document, whatever the console format; the execution
  // times are measured for it even when the console does not show them.
  std::optional<std::string> junit_output_file;
  bool no_capture = false;
  ColorChoice color_choice = ColorChoice::Auto;
  // The name of the report format, a row of the report formats' table.
  std::string_view report_format = "pretty";
  bool shuffle_order = false;
  std::optional<std::uint64_t> order_seed;
  std::optional<std::size_t> thread_count;
  std::optional<TimeLimits> time_limits;
  bool stop_at_first_failure = false;
  EntryOptions entry_options;
  // From the environment rather than the command line, read only for a run.
  TestIsolation isolation = TestIsolation::Thread;
  std::optional<FinishLimit> finish_limit;
};

} // namespace vorn::runner
