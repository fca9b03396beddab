/*
 * Finds two test entries that share a name and words the error for them. The entries are ordered
 * by name and position, which puts equal names side by side, so one pass over neighbours is
 * enough.
 */
#include "vorn/runner/engine/duplicate_names.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <vector>

namespace vorn::runner {

namespace {

std::string position_of(const TestDescriptor& descriptor) {
  return std::string(descriptor.source_path.view()) + ":" + std::to_string(descriptor.first_line) +
         ":" + std::to_string(descriptor.first_column);
}

// Name first, then position, so that the pair reported does not depend on the link order.
auto sort_key(const TestEntry& entry) {
  const TestDescriptor& descriptor = entry.descriptor;
  return std::make_tuple(label_text(descriptor.test_name), descriptor.source_path.view(),
                         descriptor.first_line, descriptor.first_column);
}

} // namespace

std::optional<std::string> duplicate_name_error(std::span<const TestEntry> entries) {
  // Pointers are sorted rather than entries, so the caller's order stays as it was.
  std::vector<const TestEntry*> sorted;
  sorted.reserve(entries.size());
  for (const TestEntry& entry : entries) {
    sorted.push_back(&entry);
  }
  std::ranges::sort(
      sorted, [](const TestEntry* a, const TestEntry* b) { return sort_key(*a) < sort_key(*b); });
  const auto same_name = [](const TestEntry* a, const TestEntry* b) {
    return label_text(a->descriptor.test_name) == label_text(b->descriptor.test_name);
  };
  const auto first = std::ranges::adjacent_find(sorted, same_name);
  if (first == sorted.end()) {
    return std::nullopt;
  }
  const TestDescriptor& one = (*first)->descriptor;
  // The next element exists, since adjacent_find returned the first of a pair. With one name at
  // a.cpp:3, a.cpp:9 and b.cpp:1, the two positions in a.cpp are reported.
  const TestDescriptor& other = (*std::next(first))->descriptor;
  return "error: the test name " + std::string(label_text(one.test_name)) +
         " is registered twice: at " + position_of(one) + " and at " + position_of(other) + "\n";
}

} // namespace vorn::runner
