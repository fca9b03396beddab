#include "vorn/runner/process/dwarf_lines.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace vorn::runner {

namespace {

// Reads little-endian DWARF data from a span. The first read past the end sets `failed` and
// every later read returns zero, so a parser checks once per step rather than per field.
class DwarfCursor {
public:
  explicit DwarfCursor(std::span<const std::byte> bytes) noexcept : bytes_(bytes) {}

  [[nodiscard]] bool failed() const noexcept { return failed_; }
  [[nodiscard]] bool at_end() const noexcept { return failed_ || position_ >= bytes_.size(); }
  [[nodiscard]] std::size_t position() const noexcept { return position_; }
  [[nodiscard]] std::size_t remaining() const noexcept { return bytes_.size() - position_; }

  std::uint64_t fixed(std::size_t size) noexcept {
    if (failed_ || size > 8 || remaining() < size) {
      failed_ = true;
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      value |= std::to_integer<std::uint64_t>(bytes_[position_ + i]) << (8 * i);
    }
    position_ += size;
    return value;
  }
  std::uint8_t u8() noexcept { return static_cast<std::uint8_t>(fixed(1)); }
  std::uint16_t u16() noexcept { return static_cast<std::uint16_t>(fixed(2)); }

  std::uint64_t uleb() noexcept {
    std::uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
      const std::uint8_t byte = u8();
      if (failed_) {
        return 0;
      }
      if (shift < 64) {
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      }
      if ((byte & 0x80) == 0) {
        return value;
      }
    }
  }

  std::int64_t sleb() noexcept {
    std::uint64_t value = 0;
    unsigned shift = 0;
    std::uint8_t byte = 0;
    do {
      byte = u8();
      if (failed_) {
        return 0;
      }
      if (shift < 64) {
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      }
      shift += 7;
    } while ((byte & 0x80) != 0);
    if (shift < 64 && (byte & 0x40) != 0) {
      value |= ~std::uint64_t{0} << shift;
    }
    return static_cast<std::int64_t>(value);
  }

  std::string_view c_string() noexcept {
    if (at_end()) {
      failed_ = true;
      return {};
    }
    const auto* start = reinterpret_cast<const char*>(bytes_.data()) + position_;
    const std::size_t length = ::strnlen(start, remaining());
    if (length == remaining()) {
      failed_ = true;
      return {};
    }
    position_ += length + 1;
    return {start, length};
  }

  void skip(std::uint64_t size) noexcept {
    if (failed_ || size > remaining()) {
      failed_ = true;
      return;
    }
    position_ += static_cast<std::size_t>(size);
  }

  // The bytes of the next `size` bytes as a cursor of their own, skipped here.
  DwarfCursor take(std::uint64_t size) noexcept {
    if (failed_ || size > remaining()) {
      failed_ = true;
      return DwarfCursor({});
    }
    DwarfCursor part(bytes_.subspan(position_, static_cast<std::size_t>(size)));
    position_ += static_cast<std::size_t>(size);
    return part;
  }

private:
  std::span<const std::byte> bytes_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

// The terminated string at `offset` of a string section, or nothing.
std::optional<std::string_view> string_at(std::span<const std::byte> section,
                                          std::uint64_t offset) {
  if (offset >= section.size()) {
    return std::nullopt;
  }
  DwarfCursor cursor(section.subspan(static_cast<std::size_t>(offset)));
  const std::string_view text = cursor.c_string();
  if (cursor.failed()) {
    return std::nullopt;
  }
  return text;
}

struct FileEntry {
  std::string_view name;
  std::uint64_t directory = 0;
};

struct LineTableHeader {
  std::uint16_t version = 0;
  std::uint8_t minimum_instruction_length = 1;
  std::int8_t line_base = 0;
  std::uint8_t line_range = 1;
  std::uint8_t opcode_base = 1;
  std::vector<std::uint8_t> standard_opcode_lengths;
  std::vector<std::string_view> directories;
  std::vector<FileEntry> files;
};

// Content types and attribute forms of version 5 directory and file entries.
constexpr std::uint64_t kLnctPath = 1;
constexpr std::uint64_t kLnctDirectoryIndex = 2;
constexpr std::uint64_t kFormBlock = 0x09;
constexpr std::uint64_t kFormData1 = 0x0b;
constexpr std::uint64_t kFormData2 = 0x05;
constexpr std::uint64_t kFormData4 = 0x06;
constexpr std::uint64_t kFormData8 = 0x07;
constexpr std::uint64_t kFormData16 = 0x1e;
constexpr std::uint64_t kFormString = 0x08;
constexpr std::uint64_t kFormStrp = 0x0e;
constexpr std::uint64_t kFormLineStrp = 0x1f;
constexpr std::uint64_t kFormUdata = 0x0f;
constexpr std::uint64_t kFormStrx = 0x1a;
constexpr std::uint64_t kFormStrx1 = 0x25;
constexpr std::uint64_t kFormStrx2 = 0x26;
constexpr std::uint64_t kFormStrx3 = 0x27;
constexpr std::uint64_t kFormStrx4 = 0x28;

struct AttributeValue {
  std::uint64_t number = 0;
  std::optional<std::string_view> text;
};

// One attribute of a version 5 directory or file entry; nothing for a form a line table cannot
// hold. Names through string offsets (strx) need the unit's offsets table: they read as no name.
std::optional<AttributeValue> read_form(DwarfCursor& cursor, std::uint64_t form,
                                        std::size_t offset_size,
                                        const DwarfLineSections& sections) {
  AttributeValue value;
  switch (form) {
  case kFormString:
    value.text = cursor.c_string();
    break;
  case kFormStrp:
  case kFormLineStrp:
    value.text =
        string_at(form == kFormStrp ? sections.str : sections.line_str, cursor.fixed(offset_size));
    if (!value.text) {
      return std::nullopt;
    }
    break;
  case kFormUdata:
  case kFormStrx:
    value.number = cursor.uleb();
    break;
  case kFormData1:
  case kFormStrx1:
    value.number = cursor.fixed(1);
    break;
  case kFormData2:
  case kFormStrx2:
    value.number = cursor.fixed(2);
    break;
  case kFormStrx3:
    value.number = cursor.fixed(3);
    break;
  case kFormData4:
  case kFormStrx4:
    value.number = cursor.fixed(4);
    break;
  case kFormData8:
    value.number = cursor.fixed(8);
    break;
  case kFormData16:
    cursor.skip(16);
    break;
  case kFormBlock:
    cursor.skip(cursor.uleb());
    break;
  default:
    return std::nullopt;
  }
  if (cursor.failed()) {
    return std::nullopt;
  }
  return value;
}

// A version 5 list of directory or file entries: its format, then the entries. Every form reads
// at least one byte, so an entry count larger than the bytes left is malformed.
bool read_entry_list(DwarfCursor& cursor, std::size_t offset_size,
                     const DwarfLineSections& sections, std::vector<FileEntry>& entries) {
  const std::uint8_t format_count = cursor.u8();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> format;
  for (std::uint8_t i = 0; i < format_count && !cursor.failed(); ++i) {
    const std::uint64_t content_type = cursor.uleb();
    format.emplace_back(content_type, cursor.uleb());
  }
  const std::uint64_t count = cursor.uleb();
  if (cursor.failed() || (count > 0 && (format.empty() || count > cursor.remaining()))) {
    return false;
  }
  entries.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    FileEntry entry;
    for (const auto& [content_type, form] : format) {
      const auto value = read_form(cursor, form, offset_size, sections);
      if (!value) {
        return false;
      }
      if (content_type == kLnctPath && value->text) {
        entry.name = *value->text;
      } else if (content_type == kLnctDirectoryIndex) {
        entry.directory = value->number;
      }
    }
    entries.push_back(entry);
  }
  return true;
}

bool read_version5_names(DwarfCursor& cursor, std::size_t offset_size,
                         const DwarfLineSections& sections, LineTableHeader& header) {
  std::vector<FileEntry> directories;
  if (!read_entry_list(cursor, offset_size, sections, directories)) {
    return false;
  }
  for (const FileEntry& directory : directories) {
    header.directories.push_back(directory.name);
  }
  return read_entry_list(cursor, offset_size, sections, header.files);
}

// Versions 2 to 4: directories, then files, each list ended by an empty name. Directory 0 is the
// compilation directory, which these versions leave out of the table.
bool read_version4_names(DwarfCursor& cursor, LineTableHeader& header) {
  header.directories.emplace_back();
  for (std::string_view name = cursor.c_string(); !name.empty(); name = cursor.c_string()) {
    header.directories.push_back(name);
  }
  header.files.emplace_back(); // file numbers start at 1
  for (std::string_view name = cursor.c_string(); !name.empty(); name = cursor.c_string()) {
    FileEntry entry{name, cursor.uleb()};
    (void)cursor.uleb(); // modification time
    (void)cursor.uleb(); // length
    header.files.push_back(entry);
  }
  return !cursor.failed();
}

bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

void append_path(std::string& path, std::string_view part) {
  if (part.empty()) {
    return;
  }
  if (is_absolute(part)) {
    path.assign(part);
    return;
  }
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  path += part;
}

// The file's name joined with its directory, and a relative directory with the compilation
// directory (directory 0 of version 5).
std::optional<std::string> file_path(const LineTableHeader& header, std::uint64_t file) {
  if (file >= header.files.size() || header.files[file].name.empty()) {
    return std::nullopt;
  }
  const FileEntry& entry = header.files[file];
  std::string path;
  if (!is_absolute(entry.name) && entry.directory < header.directories.size()) {
    if (entry.directory != 0) {
      append_path(path, header.directories.front());
    }
    append_path(path, header.directories[entry.directory]);
  }
  append_path(path, entry.name);
  return path;
}

struct LineRow {
  std::uint64_t address = 0;
  std::uint64_t file = 1;
  std::int64_t line = 1;
};

// Standard opcodes, and the extended ones that follow opcode 0.
constexpr std::uint8_t kExtended = 0;
constexpr std::uint8_t kCopy = 1;
constexpr std::uint8_t kAdvancePc = 2;
constexpr std::uint8_t kAdvanceLine = 3;
constexpr std::uint8_t kSetFile = 4;
constexpr std::uint8_t kConstAddPc = 8;
constexpr std::uint8_t kFixedAdvancePc = 9;
constexpr std::uint8_t kExtendedEndSequence = 1;
constexpr std::uint8_t kExtendedSetAddress = 2;

// Runs one unit's line program and sets, for each address still without a line, the row whose
// range [its address, the next row's address) within a sequence holds it.
void run_line_program(DwarfCursor program, const LineTableHeader& header,
                      std::span<const std::uint64_t> addresses,
                      std::vector<std::optional<LineRow>>& rows) {
  LineRow row;
  std::optional<LineRow> previous;
  const auto emit_row = [&] {
    if (previous) {
      for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (!rows[i] && previous->address <= addresses[i] && addresses[i] < row.address) {
          rows[i] = previous;
        }
      }
    }
    previous = row;
  };
  const auto advance_address = [&](std::uint64_t operations) {
    row.address += operations * header.minimum_instruction_length;
  };
  while (!program.at_end()) {
    const std::uint8_t opcode = program.u8();
    if (opcode >= header.opcode_base) {
      const std::uint8_t adjusted = static_cast<std::uint8_t>(opcode - header.opcode_base);
      advance_address(adjusted / header.line_range);
      row.line += header.line_base + adjusted % header.line_range;
      emit_row();
      continue;
    }
    switch (opcode) {
    case kExtended: {
      DwarfCursor instruction = program.take(program.uleb());
      const std::uint8_t extended = instruction.u8();
      if (extended == kExtendedEndSequence) {
        emit_row();
        row = LineRow{};
        previous.reset();
      } else if (extended == kExtendedSetAddress) {
        row.address = instruction.fixed(instruction.remaining());
      }
      break;
    }
    case kCopy:
      emit_row();
      break;
    case kAdvancePc:
      advance_address(program.uleb());
      break;
    case kAdvanceLine:
      row.line += program.sleb();
      break;
    case kSetFile:
      row.file = program.uleb();
      break;
    case kConstAddPc:
      advance_address(static_cast<std::uint8_t>(255 - header.opcode_base) / header.line_range);
      break;
    case kFixedAdvancePc:
      row.address += program.u16();
      break;
    default:
      // Any other standard opcode, known or not, is skipped by its declared operand count.
      for (std::uint8_t i = 0; i < header.standard_opcode_lengths[opcode - 1u]; ++i) {
        (void)program.uleb();
      }
      break;
    }
  }
}

// One unit of .debug_line: the header, then its program, which gives a line to each address
// without one that the unit covers.
void search_unit(DwarfCursor unit, const DwarfLineSections& sections, std::size_t offset_size,
                 std::span<const std::uint64_t> addresses,
                 std::vector<std::optional<SourceLine>>& lines) {
  LineTableHeader header;
  header.version = unit.u16();
  if (header.version < 2 || header.version > 5) {
    return;
  }
  if (header.version >= 5) {
    (void)unit.u8(); // address size: DW_LNE_set_address carries its own length
    (void)unit.u8(); // segment selector size
  }
  DwarfCursor rest = unit.take(unit.fixed(offset_size));
  const DwarfCursor program = unit;
  header.minimum_instruction_length = rest.u8();
  if (header.version >= 4) {
    (void)rest.u8(); // maximum operations per instruction: one on every target this runs on
  }
  (void)rest.u8(); // default is_stmt
  header.line_base = static_cast<std::int8_t>(rest.u8());
  header.line_range = rest.u8();
  header.opcode_base = rest.u8();
  if (rest.failed() || header.line_range == 0 || header.opcode_base == 0) {
    return;
  }
  for (std::uint8_t i = 1; i < header.opcode_base; ++i) {
    header.standard_opcode_lengths.push_back(rest.u8());
  }
  const bool names_read = header.version >= 5
                              ? read_version5_names(rest, offset_size, sections, header)
                              : read_version4_names(rest, header);
  if (!names_read || rest.failed() || unit.failed()) {
    return;
  }
  std::vector<std::optional<LineRow>> rows(addresses.size());
  run_line_program(program, header, addresses, rows);
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (lines[i] || !rows[i] || rows[i]->line <= 0) {
      continue;
    }
    if (auto path = file_path(header, rows[i]->file)) {
      lines[i] = SourceLine{std::move(*path), static_cast<std::uint64_t>(rows[i]->line)};
    }
  }
}

} // namespace

std::vector<std::optional<SourceLine>> source_lines_at(const DwarfLineSections& sections,
                                                       std::span<const std::uint64_t> addresses) {
  std::vector<std::optional<SourceLine>> lines(addresses.size());
  const auto all_found = [&] {
    return std::ranges::all_of(lines, [](const auto& line) { return line.has_value(); });
  };
  DwarfCursor section(sections.line);
  while (!section.at_end() && !all_found()) {
    std::uint64_t length = section.fixed(4);
    std::size_t offset_size = 4;
    if (length == 0xffffffff) {
      length = section.fixed(8);
      offset_size = 8;
    } else if (length >= 0xfffffff0) {
      break; // reserved lengths
    }
    const DwarfCursor unit = section.take(length);
    if (section.failed()) {
      break;
    }
    search_unit(unit, sections, offset_size, addresses, lines);
  }
  return lines;
}

std::optional<SourceLine> source_line_at(const DwarfLineSections& sections, std::uint64_t address) {
  return std::move(source_lines_at(sections, std::span(&address, 1)).front());
}

} // namespace vorn::runner
