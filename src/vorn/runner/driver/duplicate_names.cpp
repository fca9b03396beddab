#include "vorn/runner/driver/duplicate_names.h"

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

std::string_view name_of(const TestEntry* entry) {
  return label_text(entry->descriptor.test_name);
}

// Position order, so that the pair reported does not depend on the link order.
auto position_key(const TestEntry* entry) {
  const TestDescriptor& descriptor = entry->descriptor;
  return std::make_tuple(descriptor.source_path.view(), descriptor.first_line,
                         descriptor.first_column);
}

// True when the names strictly ascend: then none repeats. Lists are usually written, and
// declarations always collected, in name order, so this one pass is all most runs pay.
bool names_ascend(std::span<const TestEntry> entries) {
  for (std::size_t index = 1; index < entries.size(); ++index) {
    if (!(label_text(entries[index - 1].descriptor.test_name) <
          label_text(entries[index].descriptor.test_name))) {
      return false;
    }
  }
  return true;
}

} // namespace

std::optional<std::string> duplicate_name_error(std::span<const TestEntry> entries) {
  if (names_ascend(entries)) {
    return std::nullopt;
  }
  std::vector<const TestEntry*> sorted;
  sorted.reserve(entries.size());
  for (const TestEntry& entry : entries) {
    sorted.push_back(&entry);
  }
  std::ranges::sort(sorted,
                    [](const TestEntry* a, const TestEntry* b) { return name_of(a) < name_of(b); });
  const auto same_name = [](const TestEntry* a, const TestEntry* b) {
    return name_of(a) == name_of(b);
  };
  const auto first = std::ranges::adjacent_find(sorted, same_name);
  if (first == sorted.end()) {
    return std::nullopt;
  }
  auto last = std::next(first);
  while (last != sorted.end() && same_name(*first, *last)) {
    ++last;
  }
  std::sort(first, last, [](const TestEntry* a, const TestEntry* b) {
    return position_key(a) < position_key(b);
  });
  const TestDescriptor& one = (*first)->descriptor;
  const TestDescriptor& other = (*std::next(first))->descriptor;
  return "error: the test name " + std::string(label_text(one.test_name)) +
         " is registered twice: at " + position_of(one) + " and at " + position_of(other) + "\n";
}

} // namespace vorn::runner
