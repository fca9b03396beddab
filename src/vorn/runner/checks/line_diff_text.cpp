/*
 * Turns the line diff of two texts into the indented block that a report can show. line_diff_text
 * walks the diff in order, passes changed lines straight on and shortens long runs of unchanged
 * ones to the context beside a change. All of these go through one BoundedLines, which appends to
 * the result until its bound is used up and from then on only counts, so finish has to come last.
 */
#include "vorn/runner/checks/line_diff_text.h"

#include "vorn/runner/checks/line_diff.h"
#include "vorn/runner/checks/text_escapes.h"

#include <algorithm>
#include <vector>

namespace vorn::internal {

namespace {

bool ends_without_line_feed(std::string_view text) {
  return !text.empty() && text.back() != '\n';
}

// Appends the diff's lines up to the bound and counts those beyond it.
class BoundedLines {
public:
  explicit BoundedLines(std::string& text) : text_(text) {}

  void add_line(LineChange change, std::string_view line) {
    if (!claim()) {
      return;
    }
    text_.append(change == LineChange::Kept      ? "\n    "
                 : change == LineChange::Removed ? "\n  - "
                                                 : "\n  + ");
    // The line feed is cut off because each output line already begins with its own.
    const bool has_line_feed = !line.empty() && line.back() == '\n';
    append_escaped(text_, has_line_feed ? line.substr(0, line.size() - 1) : line, '\0');
  }

  void add_unchanged_run(std::size_t count) {
    if (claim()) {
      text_.append("\n  ... ")
          .append(std::to_string(count))
          .append(count == 1 ? " unchanged line" : " unchanged lines");
    }
  }

  void add_no_line_feed_note() {
    if (claim()) {
      text_.append("\n  \\ no line feed at the end");
    }
  }

  void finish() {
    if (left_out_ != 0) {
      text_.append("\n  ... ")
          .append(std::to_string(left_out_))
          .append(left_out_ == 1 ? " more line of the diff left out"
                                 : " more lines of the diff left out");
    }
  }

private:
  // Run counts and notes take a place here just as diff lines do, so left_out_ counts output
  // lines: a hidden run of 12 adds one to it, not 12.
  bool claim() {
    if (shown_ == kMaxDiffLines) {
      ++left_out_;
      return false;
    }
    ++shown_;
    return true;
  }

  std::string& text_;
  std::size_t shown_ = 0;
  std::size_t left_out_ = 0;
};

} // namespace

std::string line_diff_text(std::string_view left, std::string_view right) {
  if (left.find('\n') == std::string_view::npos && right.find('\n') == std::string_view::npos) {
    return {};
  }
  const std::vector<DiffLine> lines = line_diff(left, right);
  // The last line of a text without a final line feed is the one whose view ends where it ends.
  const bool note_left = ends_without_line_feed(left) && !ends_without_line_feed(right);
  const bool note_right = ends_without_line_feed(right) && !ends_without_line_feed(left);
  const char* const left_end = left.data() + left.size();
  const char* const right_end = right.data() + right.size();

  std::string text = "\n  diff: - left, + right";
  BoundedLines shown(text);
  std::size_t index = 0;
  while (index < lines.size()) {
    const DiffLine& line = lines[index];
    if (line.change != LineChange::Kept) {
      shown.add_line(line.change, line.line);
      const char* const line_end = line.line.data() + line.line.size();
      // Only changed lines need this test: when just one text lacks the final line feed, its last
      // line equals no line of the other, so it is never kept.
      const bool note = line.change == LineChange::Removed ? note_left && line_end == left_end
                                                           : note_right && line_end == right_end;
      if (note) {
        shown.add_no_line_feed_note();
      }
      ++index;
      continue;
    }
    const auto run_end =
        std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(index), lines.end(),
                     [](const DiffLine& kept) { return kept.change != LineChange::Kept; });
    const auto end = static_cast<std::size_t>(run_end - lines.begin());
    const std::size_t length = end - index;
    // Context is kept only on a side that touches a change. A run of 10 between two changes has
    // head 2, tail 2 and hidden 6; for a run of 3 the inner min keeps the unsigned subtraction at
    // 0 instead of wrapping.
    const std::size_t head = index == 0 ? 0 : std::min(kDiffContextLines, length);
    const std::size_t tail = end == lines.size() ? 0 : std::min(kDiffContextLines, length);
    const std::size_t hidden = length - std::min(length, head + tail);
    for (std::size_t kept = index; kept < end; ++kept) {
      const std::size_t offset = kept - index;
      // A single hidden line is shown itself, as its count would take a line too. The jump leaves
      // the last step to the loop's ++kept: with head 2 and hidden 6 it goes on at offset 8.
      if (hidden > 1 && offset == head) {
        shown.add_unchanged_run(hidden);
        kept += hidden - 1;
        continue;
      }
      shown.add_line(LineChange::Kept, lines[kept].line);
    }
    index = end;
  }
  shown.finish();
  return text;
}

} // namespace vorn::internal
