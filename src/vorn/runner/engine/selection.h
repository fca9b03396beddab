#pragma once

#include "vorn/runner/records/run_options.h"
#include "vorn/runner/records/test_entry_parts.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorn::runner {

// An entry ready to run, with its run-local number.
struct PreparedEntry {
  std::uint64_t id = 0;
  TestEntry entry;
};

// The selected entries split into what runs as a test and what is measured as a benchmark.
struct PreparedEntries {
  std::vector<PreparedEntry> tests;
  std::vector<PreparedEntry> benchmarks;
};

// The entries that pass the name filters, skip filters, expected-failure exclusion and ignored
// selection, in registration order, with the ignored flag cleared where the selection runs them.
std::vector<TestEntry> select_tests(const RunOptions& options, std::span<const TestEntry> entries);

// A benchmark becomes a test that runs its body once; anything else stays as it is.
void make_run_once(TestRunnable& runnable);

// Converts benchmarks to run-once tests unless benchmarks are measured, numbers the entries in
// order and gives every label the Aligned form with the padding of its kind.
PreparedEntries prepare_entries(const RunOptions& options, std::vector<TestEntry> selected);

// The shuffle seed: the given seed, else the system clock's nanoseconds when shuffling, else none.
// A clock before 1970 raises a failure report.
std::optional<std::uint64_t> choose_seed(const RunOptions& options);

// Reorders the tests by a pure function of the seed and their names.
void permute_tests(std::uint64_t seed, std::span<PreparedEntry> tests);

namespace detail {
// The low 64 bits of a system-clock reading in nanoseconds; a reading before 1970 raises a
// failure report.
std::uint64_t seed_from_clock(std::int64_t seconds, std::int64_t nanoseconds);
} // namespace detail

} // namespace vorn::runner
