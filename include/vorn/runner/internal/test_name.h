/*
 * Scans a name once from left to right, tracking whether the next character must begin a piece;
 * typed tests apply it to row names and to the parts of a type's spelling.
 */
#pragma once

#include <cstddef>
#include <string_view>

namespace vorn::internal {

// True when `name` is identifiers separated by `::`.
constexpr bool is_valid_test_name(std::string_view name) {
  const auto is_letter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  bool at_piece_start = true;
  for (std::size_t index = 0; index < name.size(); ++index) {
    const char c = name[index];
    if (at_piece_start) {
      if (!is_letter(c)) {
        return false;
      }
      at_piece_start = false;
    } else if (c == ':') {
      if (index + 1 >= name.size() || name[index + 1] != ':') {
        return false;
      }
      // Skips the second colon, so "a:::b" fails on its third, which cannot begin a piece.
      ++index;
      at_piece_start = true;
    } else if (!is_letter(c) && !is_digit(c)) {
      return false;
    }
  }
  // Still true for an empty name or one ending in "::", such as "a::".
  return !at_piece_start;
}

} // namespace vorn::internal
