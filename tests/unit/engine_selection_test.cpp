/*
 * Checks how a list of registered tests becomes an ordered run, from the hash behind the shuffle
 * up to the number of threads. Entries go through select_tests, then prepare_entries, which
 * numbers them and may split off benchmarks, then permute_tests; each stage is fed small
 * hand-built entries and judged by the names or ids that come out. The thread-count tests change
 * the process environment, so they go through helpers that retake the snapshot, and their fixture
 * unsets the variable afterwards. The cgroup parsers are given literal file text and so do not
 * depend on the machine.
 */
#include "vorn/runner/capture/failure.h"
#include "vorn/runner/engine/selection.h"
#include "vorn/runner/engine/siphash.h"
#include "vorn/runner/engine/thread_count.h"

#include "capture_test_support.h"
#include "environment_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vorn::runner;

TestOutcome passes() {
  return {};
}
TestOutcome measures(BenchHandle&) {
  return {};
}

// Builds an entry around a body that does nothing, since these tests look only at the descriptor:
// its name and its ignored flag.
TestEntry entry(std::string_view name, bool ignored = false) {
  TestEntry result = make_entry(TestDescriptor{}, FixedTest{passes});
  result.descriptor.test_name = TestLabel::fixed(name);
  result.descriptor.ignored = ignored;
  return result;
}

// Keeps the order of the entries, so a comparison with the result checks order as well as
// membership.
std::vector<std::string> names_of(const std::vector<TestEntry>& entries) {
  std::vector<std::string> names;
  for (const TestEntry& e : entries) {
    names.emplace_back(label_text(e.descriptor.test_name));
  }
  return names;
}

using vorn::runner::testing::failure_text_of;

TEST(SipHash13, MatchesReferenceValues) {
  // Reference values: CPython's hash() of bytes objects under PYTHONHASHSEED=0 (SipHash-1-3,
  // zero keys). CPython hashes the empty input to 0 by special case; its value comes from a
  // separate script checked against CPython on every other length.
  const std::uint64_t by_length[] = {
      0xd1fba762150c532c, 0x68a914128e01e473, 0x010bac45c41e3669, 0x4d4c9a4a8ef6e0ad,
      0x7cc43f98813e4dbd, 0x5abe2169dff36275, 0xe3c25f87624f1cdb, 0x2f098ab0c751325a,
      0xead411e67ebe2eea, 0x75927f9d95124362, 0xaf9f77a65ab51a1d, 0xfe64ce8b6617fcff,
      0xa6baf4fb0f9fe1c2, 0xa0cf3211850f8e0d, 0x7f86049379fbfe67, 0xf30eb725bb91c9ea,
      0x8972188433a5c5b7, 0x4883c49a2c009c1d,
  };
  std::string bytes;
  // The input grows by one byte after each check: length 0 is empty, length 3 is 00 01 02. Lengths
  // 0 to 17 cover every size of partial eight-byte word and inputs with two full words.
  for (std::size_t length = 0; length < std::size(by_length); ++length) {
    EXPECT_EQ(siphash13(bytes), by_length[length]) << "length " << length;
    bytes.push_back(static_cast<char>(length));
  }
  EXPECT_EQ(siphash13("tests::amp_block_layouts_are_bijections"), 0x1556b326fafc5020u);
  // Sixteen bytes with the high bit set, which would hash differently if a signed char were
  // sign-extended while being packed into a word.
  EXPECT_EQ(siphash13("\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f"),
            0xfb585222a16382d5u);

  // A state and a digest, eight bytes each, least significant first, fed in pieces.
  SipHasher13 hasher;
  // The pieces are 8, 1 and 7 bytes long. The last two form the digest 0xfedcba9876543210, so the
  // hasher must carry a partial word from one call to the next.
  hasher.write_u64(0x0123456789abcdef);
  hasher.write_byte(0x10);
  hasher.write("\x32\x54\x76\x98\xba\xdc\xfe");
  EXPECT_EQ(hasher.finish(), 0x26a9fe81d3b46069u);
}

TEST(SelectTests, FiltersSkipsAndIgnoredSelection) {
  const TestEntry entries[] = {
      entry("a::one"), entry("a::two", true), entry("b::one"), entry("b::one_more"), entry("c"),
  };
  struct Case {
    const char* label;
    std::vector<std::string> filters;
    std::vector<std::string> skips;
    // Applies to filters and skips alike: the exact skip "b::one" leaves "b::one_more" in, where a
    // substring skip would drop both.
    bool exact;
    IgnoredSelection ignored;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"no filters keep all",
       {},
       {},
       false,
       IgnoredSelection::No,
       {"a::one", "a::two", "b::one", "b::one_more", "c"}},
      {"empty filter matches all",
       {""},
       {},
       false,
       IgnoredSelection::No,
       {"a::one", "a::two", "b::one", "b::one_more", "c"}},
      {"any filter keeps", {"two", "c"}, {}, false, IgnoredSelection::No, {"a::two", "c"}},
      {"substring", {"one"}, {}, false, IgnoredSelection::No, {"a::one", "b::one", "b::one_more"}},
      {"exact", {"b::one"}, {}, true, IgnoredSelection::No, {"b::one"}},
      {"exact needs whole name", {"one"}, {}, true, IgnoredSelection::No, {}},
      {"skip wins over filter", {"b::"}, {"more"}, false, IgnoredSelection::No, {"b::one"}},
      {"any skip drops", {}, {"a::", "c"}, false, IgnoredSelection::No, {"b::one", "b::one_more"}},
      {"exact skip",
       {},
       {"b::one"},
       true,
       IgnoredSelection::No,
       {"a::one", "a::two", "b::one_more", "c"}},
      {"only ignored", {}, {}, false, IgnoredSelection::Only, {"a::two"}},
      {"only ignored, none left", {"b"}, {}, false, IgnoredSelection::Only, {}},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.name_filters = c.filters;
    options.skip_filters = c.skips;
    options.exact_match = c.exact;
    options.ignored_selection = c.ignored;
    const auto selected = select_tests(options, entries);
    EXPECT_EQ(names_of(selected), c.expected) << c.label;
    // Selecting ignored tests also clears their ignored flag in the returned entries; the flag
    // would otherwise still mark them as not to be run.
    if (c.ignored != IgnoredSelection::No) {
      for (const TestEntry& e : selected) {
        EXPECT_FALSE(e.descriptor.ignored) << c.label;
      }
    }
  }

  // With no filters a::two stays at index 1. The default selection leaves its flag set, and Yes
  // clears it.
  RunOptions keep_flags;
  EXPECT_TRUE(select_tests(keep_flags, entries)[1].descriptor.ignored);
  keep_flags.ignored_selection = IgnoredSelection::Yes;
  EXPECT_FALSE(select_tests(keep_flags, entries)[1].descriptor.ignored);
}

TEST(SelectTests, ExcludesExpectedFailures) {
  TestEntry expected = entry("panics");
  expected.descriptor.panic_expectation = PanicExpectation::yes_with_message("boom");
  const TestEntry entries[] = {entry("plain"), expected};
  RunOptions options;
  // Drops an entry for expecting a panic at all; its name and its message "boom" play no part.
  options.exclude_expected_panics = true;
  EXPECT_EQ(names_of(select_tests(options, entries)), std::vector<std::string>{"plain"});
}

TEST(PrepareEntries, ConvertsBenchmarksNumbersAndAligns) {
  // Tests and benchmarks alternate, and both the fixed and the owned kinds occur, so that ids and
  // conversions can be told apart after the split.
  std::vector<TestEntry> selected = {entry("t0"), make_entry({}, FixedBenchmark{measures}),
                                     entry("t2"),
                                     make_entry({}, OwnedBenchmark{OwnedBenchFunction(measures)})};
  selected[1].descriptor.test_name = TestLabel::fixed("b1");
  selected[3].descriptor.test_name = TestLabel::owned("b3");

  RunOptions as_tests;
  // Passed without std::move because the same entries are prepared a second time below.
  const PreparedEntries once = prepare_entries(as_tests, selected);
  ASSERT_EQ(once.tests.size(), 4u);
  EXPECT_TRUE(once.benchmarks.empty());
  // Without run_benchmarks a benchmark is not dropped: it is wrapped to run as a test and keeps
  // its place among the others.
  EXPECT_TRUE(std::holds_alternative<FixedBenchmarkAsTest>(once.tests[1].entry.runnable));
  EXPECT_TRUE(std::holds_alternative<OwnedBenchmarkAsTest>(once.tests[3].entry.runnable));
  // An id is the position in the selected list. Both fixed and owned names come out in the aligned
  // form.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(once.tests[i].id, i);
    EXPECT_EQ(once.tests[i].entry.descriptor.test_name.form, TestLabel::Form::Aligned);
    EXPECT_EQ(once.tests[i].entry.descriptor.test_name.padding, LabelPadding::NoPadding);
  }

  RunOptions measured;
  measured.run_benchmarks = true;
  const PreparedEntries split = prepare_entries(measured, selected);
  ASSERT_EQ(split.tests.size(), 2u);
  ASSERT_EQ(split.benchmarks.size(), 2u);
  // Ids are given before the split, so they are not indexes into either list: tests hold 0 and 2,
  // benchmarks 1 and 3.
  EXPECT_EQ(split.tests[1].id, 2u);
  EXPECT_EQ(split.benchmarks[0].id, 1u);
  EXPECT_EQ(split.benchmarks[1].id, 3u);
  EXPECT_EQ(label_text(split.benchmarks[1].entry.descriptor.test_name), "b3");
  EXPECT_EQ(split.benchmarks[0].entry.descriptor.test_name.padding, LabelPadding::RightPadded);
}

// Returns the ids in shuffled order. Ids start as positions, so a leading 8 means that
// suite::case_8 comes first.
std::vector<int> permuted(std::uint64_t seed, std::size_t count) {
  std::vector<TestEntry> selected;
  std::vector<std::string> names;
  // All names are built before any entry is made from one: a growing vector can move its strings,
  // which would leave a view of an earlier name dangling.
  for (std::size_t i = 0; i < count; ++i) {
    names.push_back("suite::case_" + std::to_string(i));
  }
  for (const std::string& name : names) {
    selected.push_back(entry(name));
  }
  PreparedEntries prepared = prepare_entries(RunOptions{}, std::move(selected));
  permute_tests(seed, prepared.tests);
  std::vector<int> order;
  for (const PreparedEntry& test : prepared.tests) {
    order.push_back(static_cast<int>(test.id));
  }
  return order;
}

TEST(PermuteTests, PinnedOrdersForTwoSeeds) {
  // Computed independently with CPython's SipHash-1-3 (PYTHONHASHSEED=0).
  EXPECT_EQ(permuted(0, 10), (std::vector<int>{8, 5, 9, 2, 0, 6, 1, 7, 3, 4}));
  // This seed is above the signed 64-bit maximum, so it needs the full unsigned range.
  EXPECT_EQ(permuted(12345678901234567890u, 10), (std::vector<int>{9, 1, 6, 7, 5, 8, 2, 3, 4, 0}));
  EXPECT_EQ(permuted(7, 10), permuted(7, 10));
  // Lists of one entry and of none must pass through the shuffle unharmed.
  EXPECT_EQ(permuted(99, 1), std::vector<int>{0});
  EXPECT_TRUE(permuted(99, 0).empty());
}

TEST(ChooseSeed, GivenSeedShuffleAndClock) {
  RunOptions options;
  // Neither a seed nor a shuffle was asked for, so there is no seed and the order stays as it is.
  EXPECT_EQ(choose_seed(options), std::nullopt);
  options.order_seed = 5;
  options.shuffle_order = true;
  // A given seed wins over the clock even when shuffling is also switched on.
  EXPECT_EQ(choose_seed(options), 5u);
  options.order_seed.reset();
  // This seed comes from the clock and differs between runs, so only its presence can be checked.
  EXPECT_TRUE(choose_seed(options).has_value());

  // Seconds times 10^9 plus nanoseconds: 2 s and 5 ns give 2000000005.
  EXPECT_EQ(detail::seed_from_clock(2, 5), 2'000'000'005u);
  // Low 64 bits of 20e9 s in nanoseconds: 2e19 - 2^64.
  EXPECT_EQ(detail::seed_from_clock(20'000'000'000, 0), 1553255926290448384u);
  // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(failure_text_of([] {
              detail::seed_from_clock(-1, 0);
            }).rfind("Failed to get system time: ", 0),
            0u);
}

using vorn::runner::testing::set_variable;
using vorn::runner::testing::unset_variable;

struct ThreadVariable : ::testing::Test {
  // Runs even after a failed assertion, so a bad value cannot leak into later tests in the same
  // process.
  void TearDown() override { unset_variable(EnvironmentVariable::ThreadCount); }
};

TEST_F(ThreadVariable, OptionThenVariableThenProcessors) {
  // The variable may be inherited from the shell that started the tests, and it would hide the
  // processor count.
  unset_variable(EnvironmentVariable::ThreadCount);
  FILE* nproc = ::popen("nproc", "r");
  ASSERT_NE(nproc, nullptr);
  std::size_t expected = 0;
  ASSERT_EQ(std::fscanf(nproc, "%zu", &expected), 1);
  ::pclose(nproc);
  RunOptions options;
  EXPECT_EQ(resolve_thread_count(options), expected);

  // A leading plus sign is accepted.
  set_variable(EnvironmentVariable::ThreadCount, "+7");
  EXPECT_EQ(resolve_thread_count(options), 7u);
  // "four" is a failure when it is read, as the next test shows, so getting 3 proves that the
  // option is taken first.
  set_variable(EnvironmentVariable::ThreadCount, "four");
  options.thread_count = 3;
  EXPECT_EQ(resolve_thread_count(options), 3u); // the variable is not read at all
}

TEST_F(ThreadVariable, BadValuesGiveTheExactMessage) {
  // An empty value counts as set and bad, not as unset. The last value is 2^64, one more than 64
  // bits can hold.
  for (const char* value : {"0", "", " 4", "-1", "four", "18446744073709551616"}) {
    set_variable(EnvironmentVariable::ThreadCount, value);
    EXPECT_EQ(failure_text_of([] { resolve_thread_count(RunOptions{}); }),
              std::string("VORN_TEST_THREADS is `") + value + "`, should be a positive integer.");
  }
  set_variable(EnvironmentVariable::ThreadCount, "\xff"); // not UTF-8: counts as unset
  // Falls back to the processor count, which varies by machine, so only the lower bound is
  // checked.
  EXPECT_GE(resolve_thread_count(RunOptions{}), 1u);
}

TEST(CgroupQuota, ParsesLimitsAndFindsTheGroup) {
  EXPECT_EQ(detail::quota_from_cpu_max("max 100000\n"), std::nullopt);
  // Quota divided by period, rounded down: 2.5 processors give 2.
  EXPECT_EQ(detail::quota_from_cpu_max("250000 100000\n"), 2u);
  EXPECT_EQ(detail::quota_from_cpu_max("50000 100000\n"), 1u); // never below 1
  // A period of zero gives no quota instead of a division by zero.
  EXPECT_EQ(detail::quota_from_cpu_max("1 0"), std::nullopt);
  EXPECT_EQ(detail::quota_from_cpu_max(""), std::nullopt);
  // In this two-file form a quota of -1 means no limit, as "max" does above.
  EXPECT_EQ(detail::quota_from_cfs("-1\n", "100000\n"), std::nullopt);
  EXPECT_EQ(detail::quota_from_cfs("300000\n", "100000\n"), 3u);

  // The fourth field is the mount's root and the fifth its mount point. The type follows the lone
  // dash, whose column shifts with optional fields such as shared:9.
  const char* mountinfo =
      "31 22 0:28 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
      "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
      "33 31 0:30 /inner /sys/fs/cgroup/unified rw shared:9 - cgroup2 cgroup2 rw\n";
  // The memory line is passed over. The cpu mount has root "/", so the whole group path is
  // appended to its mount point.
  const auto v1 = detail::cpu_cgroup_directories("4:memory:/x\n2:cpu,cpuacct:/job/7\n", mountinfo);
  ASSERT_EQ(v1.size(), 1u);
  EXPECT_EQ(v1[0].path, "/sys/fs/cgroup/cpu,cpuacct/job/7");
  EXPECT_EQ(v1[0].mount_point, "/sys/fs/cgroup/cpu,cpuacct");
  EXPECT_FALSE(v1[0].v2);
  // The mount shows only the tree below /inner, so that prefix is removed first: /inner/svc
  // becomes /svc under the mount point.
  const auto v2 = detail::cpu_cgroup_directories("0::/inner/svc\n", mountinfo);
  ASSERT_EQ(v2.size(), 1u);
  EXPECT_EQ(v2[0].path, "/sys/fs/cgroup/unified/svc");
  EXPECT_TRUE(v2[0].v2);
  // This group lies outside the mounted root /inner, so no directory stands for it.
  EXPECT_TRUE(detail::cpu_cgroup_directories("0::/elsewhere\n", mountinfo).empty());
  EXPECT_TRUE(detail::cpu_cgroup_directories("garbage", "garbage\n - \n").empty());
}

} // namespace
