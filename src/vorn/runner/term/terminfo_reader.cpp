/*
 * Turns the bytes of a compiled terminfo entry into named capabilities. One cursor runs through
 * the sections in file order, and each step starts where the one before it stopped, so the order
 * of the calls is part of the format. The header comes first because its sizes tell the later
 * steps how much to take, and its limits keep their indexes inside the capability name arrays. A
 * failed step rejects the whole entry, so callers get no partly filled result.
 */
#include "vorn/runner/term/terminfo_reader.h"

#include "vorn/runner/process/read_file.h"
#include "vorn/runner/term/capability_names.h"
#include "vorn/runner/text/utf8.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace vorn::runner {
namespace {

// Both constants are octal: 0432 is 0x011A, stored as the bytes 1A 01, and 01036 is 0x021E, stored
// as 1E 02.
constexpr std::uint16_t kLegacyMagic = 0432;
constexpr std::uint16_t kWideNumberMagic = 01036;

// The standard part of the largest valid entry: header, 32767-byte names and string table,
// the three tables at their maximum and the alignment byte. Anything after it is the extended
// section, which is not read, so a file is never read further than this.
constexpr std::size_t kMaxStandardPart = 12 + 32767 + kBooleanCapabilityNames.size() + 1 +
                                         4 * kNumericCapabilityNames.size() +
                                         2 * kStringCapabilityNames.size() + 32767;

// Little-endian reads over the file's bytes, failing instead of reading past the end.
class ByteCursor {
public:
  explicit ByteCursor(std::string_view bytes) : bytes_(bytes) {}

  std::size_t position() const { return position_; }

  std::optional<std::string_view> take(std::size_t count) {
    // Subtracting from the size, instead of adding `count` to the position, cannot wrap around for
    // a large `count`. On failure the cursor stays where it was.
    if (count > bytes_.size() - position_) {
      return std::nullopt;
    }
    const std::string_view taken = bytes_.substr(position_, count);
    position_ += count;
    return taken;
  }

  std::optional<std::int32_t> take_number(std::size_t width) {
    const auto raw = take(width);
    if (!raw) {
      return std::nullopt;
    }
    std::uint32_t value = 0;
    // Runs from the last byte down to the first, since the last one is the most significant: 1A 01
    // gives 0x01, then 0x011A.
    for (std::size_t index = width; index-- > 0;) {
      value = (value << 8) | static_cast<unsigned char>((*raw)[index]);
    }
    // Two-byte values must be sign-extended from 16 bits, so that FF FF becomes -1 and not 65535;
    // the checks for absent values depend on it.
    if (width == 2) {
      return static_cast<std::int16_t>(value);
    }
    return static_cast<std::int32_t>(value);
  }

  void skip_to_even() {
    if (position_ % 2 != 0 && position_ < bytes_.size()) {
      ++position_;
    }
  }

private:
  std::string_view bytes_;
  // Never exceeds bytes_.size(), which keeps the subtraction in take() from underflowing.
  std::size_t position_ = 0;
};

// A header count: -1 stands for 0, anything below is invalid.
std::optional<std::size_t> header_count(std::int16_t raw) {
  if (raw < -1) {
    return std::nullopt;
  }
  return raw == -1 ? 0 : static_cast<std::size_t>(raw);
}

// Keeps empty pieces, so "a||b" gives three names, and a text without a bar gives one. In the last
// round `bar` is npos and substr takes all that is left.
std::vector<std::string> split_names(std::string_view names) {
  std::vector<std::string> result;
  while (true) {
    const std::size_t bar = names.find('|');
    result.emplace_back(names.substr(0, bar));
    if (bar == std::string_view::npos) {
      return result;
    }
    names.remove_prefix(bar + 1);
  }
}

// The header: the width of the numbers and the sizes of the sections that follow.
struct EntryHeader {
  std::size_t number_width = 0;
  std::size_t names_size = 0;
  std::size_t boolean_count = 0;
  std::size_t number_count = 0;
  std::size_t string_count = 0;
  std::size_t table_size = 0;
};

std::optional<EntryHeader> read_header(ByteCursor& cursor) {
  const auto magic = cursor.take_number(2);
  if (!magic) {
    return std::nullopt;
  }
  EntryHeader header;
  if (static_cast<std::uint16_t>(*magic) == kLegacyMagic) {
    header.number_width = 2;
  } else if (static_cast<std::uint16_t>(*magic) == kWideNumberMagic) {
    header.number_width = 4;
  } else {
    return std::nullopt;
  }
  // The order of these pointers is the order of the fields in the file. Each field is two bytes in
  // both formats; number_width applies only to the numbers section.
  for (std::size_t* count : {&header.names_size, &header.boolean_count, &header.number_count,
                             &header.string_count, &header.table_size}) {
    const auto raw = cursor.take_number(2);
    if (!raw) {
      return std::nullopt;
    }
    const auto value = header_count(static_cast<std::int16_t>(*raw));
    if (!value) {
      return std::nullopt;
    }
    *count = *value;
  }
  // The counts later index the name arrays, and string_count also the fixed offsets array, so they
  // must be limited here. table_size needs no limit because take() checks it against the real
  // bytes.
  if (header.names_size == 0 || header.boolean_count > kBooleanCapabilityNames.size() ||
      header.number_count > kNumericCapabilityNames.size() ||
      header.string_count > kStringCapabilityNames.size()) {
    return std::nullopt;
  }
  return header;
}

// The terminal's names: a NUL-terminated UTF-8 text of names separated by '|'.
bool read_names(ByteCursor& cursor, const EntryHeader& header, TermCapabilities& entry) {
  const auto names = cursor.take(header.names_size);
  // Calling back() is allowed because read_header() rejects a names_size of 0. The final NUL also
  // guarantees that the find() below succeeds; bytes after the first NUL are ignored.
  if (!names || names->back() != '\0') {
    return false;
  }
  const std::string_view name_text = names->substr(0, names->find('\0'));
  if (!utf8::is_valid(name_text)) {
    return false;
  }
  entry.names = split_names(name_text);
  return true;
}

// A capability is identified only by its position in the section, so the name array must keep the
// format's order. Bytes other than 1 count as not set and leave no map entry.
bool read_booleans(ByteCursor& cursor, const EntryHeader& header, TermCapabilities& entry) {
  const auto booleans = cursor.take(header.boolean_count);
  if (!booleans) {
    return false;
  }
  for (std::size_t index = 0; index < header.boolean_count; ++index) {
    if ((*booleans)[index] == 1) {
      entry.booleans.emplace(kBooleanCapabilityNames[index], true);
    }
  }
  return true;
}

// Numbers start at an even offset. With 20 bytes of names and 37 booleans the position is 12 + 20
// + 37 = 69, so one padding byte is skipped and the numbers begin at 70.
bool read_numbers(ByteCursor& cursor, const EntryHeader& header, TermCapabilities& entry) {
  cursor.skip_to_even();
  for (std::size_t index = 0; index < header.number_count; ++index) {
    const auto value = cursor.take_number(header.number_width);
    if (!value) {
      return false;
    }
    // Negative values mark absent (-1) and cancelled (-2) capabilities.
    if (*value >= 0) {
      entry.numbers.emplace(kNumericCapabilityNames[index], static_cast<std::uint32_t>(*value));
    }
  }
  return true;
}

// The string offsets, then the table they point into.
bool read_strings(ByteCursor& cursor, const EntryHeader& header, TermCapabilities& entry) {
  // Only the first string_count elements are ever written, and the loop below reads no others.
  std::int32_t offsets[kStringCapabilityNames.size()];
  for (std::size_t index = 0; index < header.string_count; ++index) {
    const auto offset = cursor.take_number(2);
    if (!offset) {
      return false;
    }
    offsets[index] = *offset;
  }
  const auto table = cursor.take(header.table_size);
  if (!table) {
    return false;
  }
  for (std::size_t index = 0; index < header.string_count; ++index) {
    // Negative offsets mark absent or cancelled strings, which are left out without failing the
    // entry.
    if (offsets[index] < 0) {
      continue;
    }
    // An offset counts from the start of the table, and the string runs to the next NUL. In a
    // table "ab\0cd\0", offset 3 gives end 5 and the text "cd". An offset past the table or a
    // string without its NUL rejects the entry.
    const auto start = static_cast<std::size_t>(offsets[index]);
    const std::size_t end =
        start < table->size() ? table->find('\0', start) : std::string_view::npos;
    if (end == std::string_view::npos) {
      return false;
    }
    entry.strings.emplace(kStringCapabilityNames[index], table->substr(start, end - start));
  }
  return true;
}

} // namespace

std::optional<TermCapabilities> parse_terminfo(std::string_view bytes) {
  ByteCursor cursor(bytes);
  const std::optional<EntryHeader> header = read_header(cursor);
  if (!header) {
    return std::nullopt;
  }
  TermCapabilities entry;
  // The short-circuit evaluation runs the readers from left to right and stops at the first
  // failure, so none of them starts from a wrong position.
  if (!read_names(cursor, *header, entry) || !read_booleans(cursor, *header, entry) ||
      !read_numbers(cursor, *header, entry) || !read_strings(cursor, *header, entry)) {
    return std::nullopt;
  }
  return entry;
}

std::optional<TermCapabilities> read_terminfo_file(const std::string& path) {
  const auto bytes = read_file(path, kMaxStandardPart);
  if (!bytes) {
    return std::nullopt;
  }
  return parse_terminfo(*bytes);
}

} // namespace vorn::runner
