/*
 * Picks the entries a run executes and settles their order. select_tests copies the registered
 * entries that pass the options, and prepare_entries moves those copies into a test list and a
 * benchmark list, numbering them on the way. choose_seed and permute_tests then serve to reorder
 * the prepared tests. The permutation hashes each label's form and padding as well as its text, so
 * it depends on labels already being in the state prepare_entries leaves them in.
 */
#include "vorn/runner/engine/selection.h"

#include "vorn/runner/capture/failure.h"
#include "vorn/runner/engine/siphash.h"
#include "vorn/runner/process/fd_write.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <time.h>
#include <utility>

namespace vorn::runner {

namespace {

// Without exact matching an empty filter matches every name, because find returns 0 for it.
bool filter_matches(std::string_view filter, std::string_view name, bool exact) {
  return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

bool any_filter_matches(const std::vector<std::string>& filters, std::string_view name,
                        bool exact) {
  return std::ranges::any_of(
      filters, [&](const std::string& filter) { return filter_matches(filter, name, exact); });
}

bool is_selected(const RunOptions& options, const TestDescriptor& descriptor) {
  const std::string_view name = label_text(descriptor.test_name);
  // The emptiness test is needed: any_of over no filters is false, which would reject every entry.
  if (!options.name_filters.empty() &&
      !any_filter_matches(options.name_filters, name, options.exact_match)) {
    return false;
  }
  if (any_filter_matches(options.skip_filters, name, options.exact_match)) {
    return false;
  }
  if (options.exclude_expected_panics &&
      descriptor.panic_expectation.kind != PanicExpectation::Kind::No) {
    return false;
  }
  // Unless only ignored entries are wanted, they pass here with their flag, and run_one reports
  // them as ignored when it is still set.
  return options.ignored_selection != IgnoredSelection::Only || descriptor.ignored;
}

// Integers enter the name digest as eight bytes, least significant first.
void hash_label(SipHasher13& hasher, const TestLabel& label) {
  hasher.write_u64(static_cast<std::uint64_t>(label.form));
  hasher.write(label_text(label));
  // Marks where the text ends, since its length is not hashed.
  hasher.write_byte(0xFF);
  if (label.form == TestLabel::Form::Aligned) {
    hasher.write_u64(static_cast<std::uint64_t>(label.padding));
  }
}

} // namespace

void make_run_once(TestRunnable& runnable) {
  if (const auto* fixed = std::get_if<FixedBenchmark>(&runnable)) {
    runnable = FixedBenchmarkAsTest{fixed->function};
  } else if (auto* owned = std::get_if<OwnedBenchmark>(&runnable)) {
    // The temporary takes the function before the assignment destroys the alternative that `owned`
    // points into.
    runnable = OwnedBenchmarkAsTest{std::move(owned->function)};
  }
}

std::vector<TestEntry> select_tests(const RunOptions& options, std::span<const TestEntry> entries) {
  std::vector<TestEntry> selected;
  selected.reserve(entries.size());
  for (const TestEntry& entry : entries) {
    if (!is_selected(options, entry.descriptor)) {
      continue;
    }
    TestEntry& copy = selected.emplace_back(entry);
    if (options.ignored_selection != IgnoredSelection::No) {
      copy.descriptor.ignored = false;
    }
  }
  return selected;
}

PreparedEntries prepare_entries(const RunOptions& options, std::vector<TestEntry> selected) {
  PreparedEntries prepared;
  prepared.tests.reserve(selected.size());
  std::uint64_t next_id = 0;
  // Each entry is changed where it lies and moved once, into its list.
  for (TestEntry& entry : selected) {
    if (!options.run_benchmarks) {
      make_run_once(entry.runnable);
    }
    // Asked after the conversion, so that a benchmark made to run once lands among the tests.
    const bool benchmark = is_benchmark(entry.runnable);
    TestLabel& label = entry.descriptor.test_name;
    label.form = TestLabel::Form::Aligned; // as TestLabel::aligned, without moving the text
    label.padding = benchmark ? LabelPadding::RightPadded : LabelPadding::NoPadding;
    auto& list = benchmark ? prepared.benchmarks : prepared.tests;
    // One counter serves both lists: a test, a benchmark and a test get 0, 1 and 2, leaving the
    // test list with 0 and 2.
    list.emplace_back(next_id++, std::move(entry));
  }
  return prepared;
}

namespace detail {

std::uint64_t seed_from_clock(std::int64_t seconds, std::int64_t nanoseconds) {
  if (seconds < 0) {
    raise_failure("Failed to get system time: the system clock reads " + std::to_string(seconds) +
                  " s, before 1970-01-01T00:00:00 UTC");
  }
  // Wraps modulo 2^64 by design: only the low 64 bits are kept.
  return static_cast<std::uint64_t>(seconds) * 1'000'000'000u +
         static_cast<std::uint64_t>(nanoseconds);
}

} // namespace detail

std::optional<std::uint64_t> choose_seed(const RunOptions& options) {
  // A given seed wins even when shuffling was not asked for.
  if (options.order_seed) {
    return options.order_seed;
  }
  if (!options.shuffle_order) {
    return std::nullopt;
  }
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) {
    raise_failure("Failed to get system time: " + describe_os_error(last_os_error()));
  }
  return detail::seed_from_clock(now.tv_sec, now.tv_nsec);
}

void permute_tests(std::uint64_t seed, std::span<PreparedEntry> tests) {
  const std::size_t n = tests.size();
  SipHasher13 names;
  // The digest covers the count and the labels in their incoming order, so repeating a permutation
  // takes the same list in the same order as well as the same seed.
  names.write_u64(n);
  for (const PreparedEntry& test : tests) {
    hash_label(names, test.entry.descriptor.test_name);
  }
  const std::uint64_t digest = names.finish();

  std::uint64_t state = seed;
  for (std::size_t i = 0; i < n; ++i) {
    SipHasher13 step;
    step.write_u64(state);
    step.write_u64(digest);
    state = step.finish();
    // A Fisher-Yates step: j is drawn from i to n - 1. With n = 5, i = 1 and a state that leaves
    // remainder 2 modulo 4, j is 3. As i < n, the divisor is at least 1.
    const std::size_t j = i + static_cast<std::size_t>(state % (n - i));
    if (j != i) {
      std::swap(tests[i], tests[j]);
    }
  }
}

} // namespace vorn::runner
