/*
 * Checks the line diff at two levels: line_diff, which returns each line with its change, and
 * line_diff_text, which prints them under a header with context and limits. Inputs are short
 * literals or numbered lines with some marked as changed. Large inputs are checked by rebuilding
 * both texts from the diff, so no full expected output is needed.
 */
#include "vorn/runner/checks/line_diff.h"
#include "vorn/runner/checks/line_diff_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vorn::internal::kMaxSearchedChanges;
using vorn::internal::kMaxSearchedLines;
using vorn::internal::line_diff;
using vorn::internal::line_diff_text;
using vorn::internal::LineChange;

constexpr std::string_view kHeader = "\n  diff: - left, + right";

// "0\n1\n...": `count` numbered lines, those whose number `changed` says with a mark.
template <class Changed> std::string numbered_lines(std::size_t count, Changed changed) {
  std::string text;
  for (std::size_t number = 0; number < count; ++number) {
    // With 3 lines and only number 1 changed the text is "0\nx1\n2\n"; every line, the last
    // included, ends in a line feed.
    text.append(changed(number) ? "x" : "").append(std::to_string(number)).push_back('\n');
  }
  return text;
}

TEST(LineDiff, ShowsChangedLinesWithTheirContext) {
  struct Case {
    std::string_view name;
    std::string left;
    std::string right;
    std::string diff; // after the header
  };
  const auto none = [](std::size_t) { return false; };
  const std::vector<Case> cases = {
      {"inserted", "a\nc\n", "a\nb\nc\n", "\n    a\n  + b\n    c"},
      {"deleted", "a\nb\nc\n", "a\nc\n", "\n    a\n  - b\n    c"},
      {"changed: removed lines first", "a\nb\nc\nd", "a\nx\ny\nd",
       "\n    a\n  - b\n  - c\n  + x\n  + y\n    d"},
      {"from an empty text", "", "a\nb\n", "\n  + a\n  + b"},
      {"to an empty text", "a\n", "", "\n  - a"},
      {"empty lines", "\n\n", "\n", "\n    \n  - "},
      {"an empty line inserted", "a\nb", "a\n\nb", "\n    a\n  + \n    b"},
      {"only one side ends without a line feed", "a\nb", "a\nb\n",
       "\n    a\n  - b\n  \\ no line feed at the end\n  + b"},
      {"the other side", "x\n", "x\ny", "\n    x\n  + y\n  \\ no line feed at the end"},
      {"both end without one", "a\nb", "a\nc", "\n    a\n  - b\n  + c"},
      {"a line feed on one side only", "a", "a\n", "\n  - a\n  \\ no line feed at the end\n  + a"},
      {"escaped as values are, without quotes", "say \"hi\"\t\\\r\n\x01\x80\n", "\xc3\xa9\n",
       "\n  - say \"hi\"\\t\\\\\\r\n  - \\x01\\x80\n  + \xc3\xa9"},
      {"two lines of context, the rest counted", numbered_lines(12, none),
       numbered_lines(12, [](std::size_t n) { return n == 6; }),
       "\n  ... 4 unchanged lines\n    4\n    5\n  - 6\n  + x6\n    7\n    8\n  ... 3 unchanged "
       "lines"},
      {"one hidden line is shown instead", numbered_lines(10, none),
       numbered_lines(10, [](std::size_t n) { return n == 1 || n == 7; }),
       "\n    0\n  - 1\n  + x1\n    2\n    3\n    4\n    5\n    6\n  - 7\n  + x7\n    8\n    9"},
      {"a long run between changes", numbered_lines(9, none),
       numbered_lines(9, [](std::size_t n) { return n == 0 || n == 8; }),
       "\n  - 0\n  + x0\n    1\n    2\n  ... 3 unchanged lines\n    6\n    7\n  - 8\n  + x8"},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(line_diff_text(test_case.left, test_case.right),
              std::string(kHeader) + test_case.diff)
        << test_case.name;
  }
}

TEST(LineDiff, NothingWithoutALineFeed) {
  // With no line feed on either side there is no diff, not even the header; a carriage return does
  // not count as one. A line feed on one side is enough, as the case of "a" and "a\n" above shows.
  EXPECT_EQ(line_diff_text("abc", "abd"), "");
  EXPECT_EQ(line_diff_text("", "a\rb"), "");
}

TEST(LineDiff, ShowsAtMostItsBoundAndCountsTheRest) {
  const std::string left = numbered_lines(100, [](std::size_t) { return false; });
  const std::string right = numbered_lines(100, [](std::size_t) { return true; });
  std::string expected(kHeader);
  // All 100 lines differ, so the diff has 200 lines, removals first, and the shown part holds
  // removals only.
  for (std::size_t number = 0; number < vorn::internal::kMaxDiffLines; ++number) {
    expected.append("\n  - ").append(std::to_string(number));
  }
  // 200 - 160 makes the bound 40. This number and the 41 lines below are written out, so they must
  // change together with kMaxDiffLines.
  expected.append("\n  ... 160 more lines of the diff left out");
  EXPECT_EQ(line_diff_text(left, right), expected);
  // One line over the bound.
  const std::string forty_one = numbered_lines(41, [](std::size_t) { return false; });
  EXPECT_TRUE(
      line_diff_text(forty_one, "").ends_with("\n  - 39\n  ... 1 more line of the diff left out"));
}

// Every other line changed: a searched diff alternates removed, added and kept lines; beyond the
// bounds of the search the middle is all removed, then all added.
TEST(LineDiff, BeyondItsBoundsTheMiddleIsReplacedWhole) {
  struct Case {
    std::string_view name;
    std::size_t lines;
    bool searched;
  };
  // A changed line costs a removal and an addition. Of 200 lines, the odd numbers up to 197
  // change, 99 in all, which makes 198 changes. The other sizes are multiples of the limits, so
  // they stay beyond them if the limits move.
  const Case cases[] = {
      {"searched", 200, true},
      {"too many changes", kMaxSearchedChanges * 3, false},
      {"too many lines", kMaxSearchedLines * 10, false},
  };
  for (const Case& test_case : cases) {
    const std::string left = numbered_lines(test_case.lines, [](std::size_t) { return false; });
    // The same first and last lines, which are kept either way.
    const std::string right = numbered_lines(
        test_case.lines, [&](std::size_t n) { return n % 2 == 1 && n + 1 < test_case.lines; });
    const auto diff = line_diff(left, right);
    // Stops the test here, because the lines below index into the diff.
    ASSERT_GE(diff.size(), 4U) << test_case.name;
    EXPECT_EQ(diff.front().change, LineChange::Kept) << test_case.name;
    EXPECT_EQ(diff[1].change, LineChange::Removed) << test_case.name;
    EXPECT_EQ(diff[2].change, test_case.searched ? LineChange::Added : LineChange::Removed)
        << test_case.name;
    EXPECT_EQ(diff.back().change, LineChange::Kept) << test_case.name;
    std::string rebuilt_left;
    std::string rebuilt_right;
    // Kept and removed lines in order must give back the left text, kept and added lines the right
    // one. This holds whether or not the middle was searched, and shows that no line is lost,
    // repeated or moved.
    for (const auto& line : diff) {
      (line.change == LineChange::Added ? rebuilt_right : rebuilt_left).append(line.line);
      if (line.change == LineChange::Kept) {
        rebuilt_right.append(line.line);
      }
    }
    EXPECT_EQ(rebuilt_left, left) << test_case.name;
    EXPECT_EQ(rebuilt_right, right) << test_case.name;
  }
}

} // namespace
