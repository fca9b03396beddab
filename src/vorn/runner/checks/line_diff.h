#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace vorn::internal {

enum class LineChange : unsigned char { Kept, Removed, Added };

// One line of a diff: a line of the left text (kept or removed) or of the right one (added),
// with its line feed when it has one.
struct DiffLine {
  LineChange change;
  std::string_view line;
};

// Beyond these, the lines between the common beginning and end of two texts are shown as all
// removed, then all added, rather than searched for a shortest diff: the search costs time in
// proportion to the lines times the lines changed.
inline constexpr std::size_t kMaxSearchedLines = 10'000;
inline constexpr std::size_t kMaxSearchedChanges = 1'000;

// The lines of a text are its pieces up to and with each line feed, and the rest after the last
// one when that is not empty (an empty text has none).
//
// A shortest diff from the lines of `left` to those of `right` (Myers' search, after the common
// first and last lines are taken off), every line of both in order; where removed and added
// lines meet, the removed ones come first. Lines are equal when their bytes, line feed
// included, are.
std::vector<DiffLine> line_diff(std::string_view left, std::string_view right);

} // namespace vorn::internal
