/*
 * Builds the help text in one string: format_usage writes the heading and joins the items,
 * append_item lays out an option's names and hint, and description_rows supplies its help as
 * wrapped rows for the right-hand column. The table is first searched for a short name, since one
 * anywhere shifts the items that have none. Widths count chars, so a multi-byte UTF-8 character
 * takes up more than one.
 */
#include "vorn/runner/cli/usage_format.h"

#include <algorithm>

namespace vorn::runner {

namespace {

constexpr std::size_t kDescriptionColumn = 24; // descriptions start after this many characters
constexpr std::size_t kRowWidth = 54;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_space(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// Packs the words of one help line into rows of at most kRowWidth characters; a longer word
// gets a row of its own.
void wrap_line(std::string_view line, std::vector<std::string>& rows) {
  std::string row;
  std::size_t position = 0;
  while (position < line.size()) {
    while (position < line.size() && is_space(line[position])) {
      ++position;
    }
    const std::size_t start = position;
    while (position < line.size() && !is_space(line[position])) {
      ++position;
    }
    const std::string_view word = line.substr(start, position - start);
    if (word.empty()) {
      break;
    }
    // The 1 is the joining space: a row of 50 characters takes a word of 3 (54) but not one of 4
    // (55).
    if (row.empty()) {
      row = word;
    } else if (row.size() + 1 + word.size() <= kRowWidth) {
      row += ' ';
      row += word;
    } else {
      rows.push_back(std::move(row));
      // Assigning also gives the moved-from row a definite value again.
      row = word;
    }
  }
  if (!row.empty()) {
    rows.push_back(std::move(row));
  }
}

// Line breaks in the help stay row breaks, while blank lines yield no row; blank help gives an
// empty result.
std::vector<std::string> description_rows(std::string_view help) {
  std::vector<std::string> rows;
  std::string_view rest = trim(help);
  while (!rest.empty()) {
    const std::size_t newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    wrap_line(line, rows);
    if (newline == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(newline + 1);
  }
  return rows;
}

void append_item(std::string& out, const OptionSpec& option, bool table_has_short_names) {
  // The item's width is measured from here, because out already holds the heading and earlier
  // items.
  const std::size_t start = out.size();
  out += "    ";
  if (option.short_name) {
    out += '-';
    out += *option.short_name;
    out += option.long_name.empty() ? " " : ", ";
  } else if (table_has_short_names) {
    // As wide as "-x, ", so long names line up.
    out += "    ";
  }
  if (!option.long_name.empty()) {
    out += "--";
    out += option.long_name;
    out += ' ';
  }
  if (option.kind == ArgumentKind::Value) {
    out += option.hint;
  }
  const std::string indent(kDescriptionColumn, ' ');
  // "    -q, --quiet " is 16 characters and gets 8 spaces; at 24 or more the description starts on
  // the next line.
  if (out.size() - start < kDescriptionColumn) {
    out.append(kDescriptionColumn - (out.size() - start), ' ');
  } else {
    out += '\n';
    out += indent;
  }
  bool first = true;
  for (const std::string& row : description_rows(option.help)) {
    if (!first) {
      out += '\n';
      out += indent;
    }
    out += row;
    first = false;
  }
}

} // namespace

std::string format_usage(std::string_view heading, std::span<const OptionSpec> table) {
  const bool table_has_short_names = std::ranges::any_of(
      table, [](const OptionSpec& option) { return option.short_name.has_value(); });
  std::string out(heading);
  out += "\n\nOptions:\n";
  for (std::size_t i = 0; i < table.size(); ++i) {
    // append_item leaves its last line open, so the newline is added between items and once after
    // the loop.
    if (i > 0) {
      out += '\n';
    }
    append_item(out, table[i], table_has_short_names);
  }
  out += '\n';
  return out;
}

} // namespace vorn::runner
