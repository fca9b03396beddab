/*
 * Checks that keep_shard picks entries by their position in name order, yet leaves the kept ones
 * in the order they were registered.
 */
#include "vorn/runner/engine/sharding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vorn::runner;

// The null function is never called: sharding reads only the descriptors.
std::vector<TestEntry> named(const std::vector<std::string>& names) {
  std::vector<TestEntry> entries;
  for (const std::string& name : names) {
    TestEntry& entry = entries.emplace_back(make_entry(TestDescriptor{}, FixedTest{nullptr}));
    entry.descriptor.test_name = TestLabel::owned(name);
  }
  return entries;
}

std::vector<std::string> names_of(const std::vector<TestEntry>& entries) {
  std::vector<std::string> names;
  for (const TestEntry& entry : entries) {
    names.emplace_back(label_text(entry.descriptor.test_name));
  }
  return names;
}

TEST(Sharding, PositionsFollowTheNameOrderAndKeptEntriesTheirOwnOrder) {
  // By name: a0 a1 b c d; shard 0 of 2 keeps positions 0, 2 and 4.
  struct Case {
    Shard shard;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {{0, 2}, {"d", "a0", "b"}},
      {{1, 2}, {"c", "a1"}},
      {{0, 1}, {"d", "c", "a0", "b", "a1"}},
      {{4, 5}, {"d"}},
      {{6, 7}, {}},
  };
  for (const Case& test_case : cases) {
    // Rebuilt for each case because keep_shard removes entries in place.
    std::vector<TestEntry> entries = named({"d", "c", "a0", "b", "a1"});
    keep_shard(entries, test_case.shard);
    EXPECT_EQ(names_of(entries), test_case.kept) << test_case.shard.index;
  }
}

TEST(Sharding, EqualNamesKeepTheirRegistrationOrderForPositions) {
  std::vector<TestEntry> first = named({"same", "same", "other"});
  first[0].descriptor.ignored = true; // marks the first of the two equal names
  // Sorted, the list is other, same, same. Shard 1 of 3 keeps position 1, which is the first
  // "same" only if the sort leaves equal names in order.
  keep_shard(first, {1, 3});
  ASSERT_EQ(names_of(first), std::vector<std::string>{"same"});
  EXPECT_TRUE(first[0].descriptor.ignored);
}

} // namespace
