#include "vorn/runner/checks/line_diff.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace vorn::internal {

namespace {

using LineIds = std::vector<std::uint32_t>;

// The lines of both sides as numbers, equal for equal lines, so that the search compares numbers.
void number_lines(const std::vector<std::string_view>& left,
                  const std::vector<std::string_view>& right, LineIds& left_ids,
                  LineIds& right_ids) {
  std::unordered_map<std::string_view, std::uint32_t> ids;
  const auto id_of = [&ids](std::string_view line) {
    return ids.try_emplace(line, static_cast<std::uint32_t>(ids.size())).first->second;
  };
  left_ids.reserve(left.size());
  right_ids.reserve(right.size());
  for (const std::string_view line : left) {
    left_ids.push_back(id_of(line));
  }
  for (const std::string_view line : right) {
    right_ids.push_back(id_of(line));
  }
}

// One step of an edit script: remove the next left line, add the next right one, or keep both.
using Script = std::vector<LineChange>;

// Myers' greedy search for a shortest edit script from `left` to `right`, or nothing when it
// takes more than `max_changes` removals and additions. Round `changes` keeps, for every diagonal
// k = x - y in -changes..changes (every other one), how far along the left its furthest path
// reaches; the rounds are kept to walk the path back.
std::optional<Script> shortest_script(const LineIds& left, const LineIds& right,
                                      std::size_t max_changes) {
  const auto left_size = static_cast<std::ptrdiff_t>(left.size());
  const auto right_size = static_cast<std::ptrdiff_t>(right.size());
  const auto bound = static_cast<std::ptrdiff_t>(std::min(max_changes, left.size() + right.size()));
  std::vector<std::ptrdiff_t> furthest(static_cast<std::size_t>(2 * bound + 3), 0);
  const auto at = [&furthest, bound](std::ptrdiff_t diagonal) -> std::ptrdiff_t& {
    return furthest[static_cast<std::size_t>(diagonal + bound + 1)];
  };
  std::vector<std::vector<std::ptrdiff_t>> rounds;
  const auto from_below = [](std::ptrdiff_t diagonal, std::ptrdiff_t changes, auto&& reach) {
    return diagonal == -changes ||
           (diagonal != changes && reach(diagonal - 1) < reach(diagonal + 1));
  };
  std::optional<std::ptrdiff_t> found;
  for (std::ptrdiff_t changes = 0; changes <= bound && !found; ++changes) {
    std::vector<std::ptrdiff_t>& round = rounds.emplace_back();
    round.reserve(static_cast<std::size_t>(changes + 1));
    for (std::ptrdiff_t diagonal = -changes; diagonal <= changes; diagonal += 2) {
      std::ptrdiff_t x =
          from_below(diagonal, changes, at) ? at(diagonal + 1) : at(diagonal - 1) + 1;
      std::ptrdiff_t y = x - diagonal;
      while (x < left_size && y < right_size &&
             left[static_cast<std::size_t>(x)] == right[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
      }
      at(diagonal) = x;
      round.push_back(x);
      if (x >= left_size && y >= right_size) {
        found = changes;
      }
    }
  }
  if (!found) {
    return std::nullopt;
  }
  // Walk back from the end, collecting the steps in reverse.
  Script reversed;
  std::ptrdiff_t x = left_size;
  std::ptrdiff_t y = right_size;
  for (std::ptrdiff_t changes = *found; changes > 0; --changes) {
    const std::vector<std::ptrdiff_t>& previous = rounds[static_cast<std::size_t>(changes - 1)];
    const auto reach = [&previous, changes](std::ptrdiff_t diagonal) {
      return previous[static_cast<std::size_t>((diagonal + changes - 1) / 2)];
    };
    const std::ptrdiff_t diagonal = x - y;
    const bool added = from_below(diagonal, changes, reach);
    const std::ptrdiff_t previous_diagonal = added ? diagonal + 1 : diagonal - 1;
    const std::ptrdiff_t start_x = reach(previous_diagonal) + (added ? 0 : 1);
    for (; x > start_x; --x, --y) {
      reversed.push_back(LineChange::Kept);
    }
    reversed.push_back(added ? LineChange::Added : LineChange::Removed);
    x = added ? x : x - 1;
    y = added ? y - 1 : y;
  }
  for (; x > 0; --x) {
    reversed.push_back(LineChange::Kept);
  }
  return Script(reversed.rbegin(), reversed.rend());
}

// Within each run of changed lines, the removed ones first.
void removals_first(std::vector<DiffLine>& lines) {
  auto run = lines.begin();
  while (run != lines.end()) {
    if (run->change == LineChange::Kept) {
      ++run;
      continue;
    }
    const auto end = std::find_if(
        run, lines.end(), [](const DiffLine& line) { return line.change == LineChange::Kept; });
    std::stable_partition(run, end,
                          [](const DiffLine& line) { return line.change == LineChange::Removed; });
    run = end;
  }
}

// Each piece of the text up to and with a line feed, then the rest when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

} // namespace

std::vector<DiffLine> line_diff(std::string_view left, std::string_view right) {
  const std::vector<std::string_view> left_lines = split_lines(left);
  const std::vector<std::string_view> right_lines = split_lines(right);
  const auto mismatch = std::ranges::mismatch(left_lines, right_lines);
  const auto common_start =
      static_cast<std::size_t>(std::distance(left_lines.begin(), mismatch.in1));
  std::size_t common_end = 0;
  while (common_end < left_lines.size() - common_start &&
         common_end < right_lines.size() - common_start &&
         left_lines[left_lines.size() - 1 - common_end] ==
             right_lines[right_lines.size() - 1 - common_end]) {
    ++common_end;
  }
  const std::vector<std::string_view> left_middle(
      left_lines.begin() + static_cast<std::ptrdiff_t>(common_start),
      left_lines.end() - static_cast<std::ptrdiff_t>(common_end));
  const std::vector<std::string_view> right_middle(
      right_lines.begin() + static_cast<std::ptrdiff_t>(common_start),
      right_lines.end() - static_cast<std::ptrdiff_t>(common_end));

  std::optional<Script> script;
  if (left_middle.size() + right_middle.size() <= kMaxSearchedLines) {
    LineIds left_ids;
    LineIds right_ids;
    number_lines(left_middle, right_middle, left_ids, right_ids);
    script = shortest_script(left_ids, right_ids, kMaxSearchedChanges);
  }
  if (!script) {
    script.emplace(left_middle.size(), LineChange::Removed);
    script->insert(script->end(), right_middle.size(), LineChange::Added);
  }

  std::vector<DiffLine> lines;
  lines.reserve(common_start + script->size() + common_end);
  for (std::size_t index = 0; index < common_start; ++index) {
    lines.push_back({LineChange::Kept, left_lines[index]});
  }
  std::size_t left_index = 0;
  std::size_t right_index = 0;
  for (const LineChange change : *script) {
    if (change == LineChange::Added) {
      lines.push_back({change, right_middle[right_index++]});
    } else {
      lines.push_back({change, left_middle[left_index++]});
      right_index += change == LineChange::Kept ? 1 : 0;
    }
  }
  for (std::size_t index = left_lines.size() - common_end; index < left_lines.size(); ++index) {
    lines.push_back({LineChange::Kept, left_lines[index]});
  }
  removals_first(lines);
  return lines;
}

} // namespace vorn::internal
