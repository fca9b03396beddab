#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorn::runner {

// The sections a line table reads: the tables themselves and the two string sections that their
// file and directory names may point into. A section that is absent is empty.
struct DwarfLineSections {
  std::span<const std::byte> line;     // .debug_line
  std::span<const std::byte> line_str; // .debug_line_str
  std::span<const std::byte> str;      // .debug_str
};

struct SourceLine {
  std::string file; // joined with its directory; relative only when the table leaves it so
  std::uint64_t line = 0;
};

// The source line of the instruction at `address` (a link-time address), from line tables of
// versions 2 to 5. Malformed or truncated tables give nothing: every read is checked against its
// section, and every loop consumes input.
[[nodiscard]] std::optional<SourceLine> source_line_at(const DwarfLineSections& sections,
                                                       std::uint64_t address);

// The same for many addresses in one pass over the tables: one result per address, in order.
[[nodiscard]] std::vector<std::optional<SourceLine>>
source_lines_at(const DwarfLineSections& sections, std::span<const std::uint64_t> addresses);

} // namespace vorn::runner
