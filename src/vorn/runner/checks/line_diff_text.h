#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::internal {

// A diff shows at most this many lines, then one that counts the rest; and around each change
// this many unchanged lines, the others counted on one line.
inline constexpr std::size_t kMaxDiffLines = 40;
inline constexpr std::size_t kDiffContextLines = 2;

// The lines that a failed check_eq of two texts adds to its report when either holds a line
// feed, each after a line feed of its own; nothing when neither does:
//
//     diff: - left, + right
//       alpha          (unchanged)
//     - beta           (left only)
//     + gamma          (right only)
//     ... 12 unchanged lines
//     \ no line feed at the end
//
// Lines are escaped as the value texts escape them, without quotes and without their line feed;
// the note follows the last line of a text that ends without a line feed when the other does not.
std::string line_diff_text(std::string_view left, std::string_view right);

} // namespace vorn::internal
