#include "vorn/runner/process/code_location.h"
#include "vorn/runner/process/dwarf_lines.h"
#include "vorn/runner/process/elf_image.h"
#include "vorn/runner/process/elf_symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <link.h>
#include <string>
#include <unistd.h>
#include <vector>

// Outside any anonymous namespace, so that its name reads the same in every tool.
namespace debug_info_probe {

int line_of_marker = 0;

// A function of this file whose own frame the tests look up.
[[gnu::noinline]] std::vector<void*> frames_from_here() {
  std::vector<void*> frames(64);
  line_of_marker = __LINE__ + 1;
  const int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
  frames.resize(static_cast<std::size_t>(count));
  asm volatile(""); // keeps the call above from being a tail position
  return frames;
}

} // namespace debug_info_probe

namespace vorn::runner {
namespace {

std::uintptr_t executable_bias() {
  std::uintptr_t bias = 0;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
        return 1; // the executable comes first
      },
      &bias);
  return bias;
}

std::vector<std::byte> executable_bytes() {
  std::ifstream file("/proc/self/exe", std::ios::binary);
  std::vector<char> chars{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<std::byte> bytes(chars.size());
  std::memcpy(bytes.data(), chars.data(), chars.size());
  return bytes;
}

// What binutils' addr2line makes of a link-time address of this executable: "file:line".
// The executable by its path, which an emulator gives for /proc/self/exe: /proc/PID/exe read from
// another process would name the emulator instead.
std::string addr2line_location(std::uint64_t address) {
  const std::string executable = std::filesystem::read_symlink("/proc/self/exe").string();
  char command[4200];
  std::snprintf(command, sizeof command, "addr2line -e '%s' 0x%llx 2>/dev/null", executable.c_str(),
                static_cast<unsigned long long>(address));
  FILE* pipe = ::popen(command, "r");
  if (pipe == nullptr) {
    return {};
  }
  char line[4096] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  std::string text = read ? line : "";
  // "file:line (discriminator n)" or "file:line\n"
  text = text.substr(0, text.find_first_of(" \n"));
  return text;
}

bool has_line_tables() {
  const auto image = ElfImage::open("/proc/self/exe");
  return image && image->section_named(".debug_line");
}

TEST(CodeLocation, NamesAFunctionOfThisFileWithItsFileAndLine) {
  const std::vector<void*> frames = debug_info_probe::frames_from_here();
  const auto locations = describe_return_addresses(frames);
  // The probe's frame comes first, after a sanitizer's interceptor of backtrace if there is one.
  const auto probe =
      std::ranges::find(locations, "debug_info_probe::frames_from_here()", &CodeLocation::function);
  ASSERT_NE(probe, locations.end());
  ASSERT_LE(probe - locations.begin(), 1);
  ASSERT_NE(probe + 1, locations.end());
  EXPECT_EQ(probe->object, "");
  EXPECT_EQ((probe + 1)->function,
            "vorn::runner::(anonymous namespace)::"
            "CodeLocation_NamesAFunctionOfThisFileWithItsFileAndLine_Test::TestBody()");
  if (!has_line_tables()) {
    GTEST_SKIP() << "built without line tables";
  }
  EXPECT_TRUE(probe->file.ends_with("tests/unit/process_debug_info_test.cpp")) << probe->file;
  EXPECT_GE(probe->line, static_cast<std::uint64_t>(debug_info_probe::line_of_marker));
  EXPECT_LE(probe->line, static_cast<std::uint64_t>(debug_info_probe::line_of_marker + 1));
}

TEST(CodeLocation, FramesInSharedObjectsNameTheirObject) {
  // backtrace's own caller chain ends in the C library's start of main.
  const std::vector<void*> frames = debug_info_probe::frames_from_here();
  const auto locations = describe_return_addresses(frames);
  const bool any_in_libc = std::ranges::any_of(locations, [](const CodeLocation& frame) {
    return frame.object.find("libc") != std::string::npos;
  });
  EXPECT_TRUE(any_in_libc);
}

TEST(DwarfLines, AgreesWithAddr2lineOverThisFile) {
  if (!has_line_tables()) {
    GTEST_SKIP() << "built without line tables";
  }
  const auto image = ElfImage::open("/proc/self/exe");
  ASSERT_TRUE(image);
  const auto bytes_of = [&](std::string_view name) {
    const auto section = image->section_named(name);
    return section ? section->bytes : std::span<const std::byte>();
  };
  const DwarfLineSections sections{bytes_of(".debug_line"), bytes_of(".debug_line_str"),
                                   bytes_of(".debug_str")};
  const auto start =
      reinterpret_cast<std::uintptr_t>(&debug_info_probe::frames_from_here) - executable_bias();
  const auto symbol = function_symbol_at(*image, start);
  ASSERT_TRUE(symbol);
  EXPECT_EQ(symbol->name, "_ZN16debug_info_probe16frames_from_hereEv");
  EXPECT_EQ(symbol->address, start);
  for (std::uint64_t address = start; address < start + 48; address += 5) {
    const auto line = source_line_at(sections, address);
    ASSERT_TRUE(line) << address;
    EXPECT_EQ(line->file + ":" + std::to_string(line->line), addr2line_location(address));
  }
}

TEST(ElfImage, TruncatedExecutablesHaveNoSymbols) {
  const std::vector<std::byte> whole = executable_bytes();
  const auto start =
      reinterpret_cast<std::uintptr_t>(&debug_info_probe::frames_from_here) - executable_bias();
  ASSERT_TRUE(function_symbol_at(*ElfImage::view(whole), start));
  for (const std::size_t length : {std::size_t{0}, std::size_t{4}, std::size_t{63}, std::size_t{64},
                                   std::size_t{4096}, whole.size() - 1}) {
    const std::vector<std::byte> prefix(whole.begin(),
                                        whole.begin() + static_cast<std::ptrdiff_t>(length));
    const auto image = ElfImage::view(prefix);
    if (image) {
      EXPECT_FALSE(function_symbol_at(*image, start)) << length;
      EXPECT_FALSE(image->section_named(".debug_line")) << length;
    }
  }
}

// A line table written byte by byte: units of version 5 or 4, with the program below.
class LineTableBuilder {
public:
  void u8(unsigned value) { bytes.push_back(static_cast<std::byte>(value)); }
  void fixed(std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
      u8(static_cast<unsigned>((value >> (8 * i)) & 0xff));
    }
  }
  void text(std::string_view value) {
    for (const char c : value) {
      u8(static_cast<unsigned char>(c));
    }
    u8(0);
  }

  std::vector<std::byte> bytes;
};

constexpr std::uint64_t kSequenceStart = 0x1000;

// Rows: 0x1000 line 10 of file A, 0x1010 line 12 of file B, end at 0x1020.
std::vector<std::byte> line_program(unsigned first_file, unsigned second_file) {
  LineTableBuilder program;
  program.u8(4);
  program.u8(first_file); // set_file
  program.u8(0);
  program.u8(9);
  program.u8(2); // set_address
  program.fixed(kSequenceStart, 8);
  program.u8(3);
  program.u8(9); // advance_line 9
  program.u8(1); // copy
  program.u8(4);
  program.u8(second_file);
  program.u8((2 + 5) + 16 * 14 + 13); // special: address +0x10, line +2
  program.u8(2);
  program.u8(0x10); // advance_pc
  program.u8(0);
  program.u8(1);
  program.u8(1); // end_sequence
  return program.bytes;
}

void header_common(LineTableBuilder& header) {
  header.u8(1);    // minimum instruction length
  header.u8(1);    // maximum operations per instruction
  header.u8(1);    // default is_stmt
  header.u8(0xfb); // line base -5
  header.u8(14);   // line range
  header.u8(13);   // opcode base
  for (const unsigned length : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1}) {
    header.u8(length);
  }
}

// Directory 0 "/src" and 1 "lib" through .debug_line_str; files "a.cpp" (0) and "b.cpp" (1).
std::vector<std::byte> version5_unit() {
  LineTableBuilder header;
  header_common(header);
  header.u8(1);
  header.u8(1);
  header.u8(0x1f); // path as line_strp
  header.u8(2);
  header.fixed(0, 4);
  header.fixed(5, 4);
  header.u8(2);
  header.u8(1);
  header.u8(0x08); // path as string
  header.u8(2);
  header.u8(0x0b); // directory index as data1
  header.u8(2);
  header.text("a.cpp");
  header.u8(0);
  header.text("b.cpp");
  header.u8(1);
  LineTableBuilder unit;
  unit.fixed(5, 2);
  unit.u8(8);
  unit.u8(0);
  unit.fixed(header.bytes.size(), 4);
  unit.bytes.insert(unit.bytes.end(), header.bytes.begin(), header.bytes.end());
  const auto program = line_program(0, 1);
  unit.bytes.insert(unit.bytes.end(), program.begin(), program.end());
  LineTableBuilder section;
  section.fixed(unit.bytes.size(), 4);
  section.bytes.insert(section.bytes.end(), unit.bytes.begin(), unit.bytes.end());
  return section.bytes;
}

// Include directory 1 "/inc"; files "a.cpp" (1, in the compilation directory) and "b.h" (2).
std::vector<std::byte> version4_unit() {
  LineTableBuilder header;
  header_common(header);
  header.text("/inc");
  header.u8(0);
  header.text("a.cpp");
  header.fixed(0, 3);
  header.text("b.h");
  header.u8(1);
  header.fixed(0, 2);
  header.u8(0);
  LineTableBuilder unit;
  unit.fixed(4, 2);
  unit.fixed(header.bytes.size(), 4);
  unit.bytes.insert(unit.bytes.end(), header.bytes.begin(), header.bytes.end());
  const auto program = line_program(1, 2); // version 4 numbers files from 1
  unit.bytes.insert(unit.bytes.end(), program.begin(), program.end());
  LineTableBuilder section;
  section.fixed(unit.bytes.size(), 4);
  section.bytes.insert(section.bytes.end(), unit.bytes.begin(), unit.bytes.end());
  return section.bytes;
}

const std::string kLineStrings("/src\0lib\0", 9);

std::span<const std::byte> line_strings() {
  return std::as_bytes(std::span(kLineStrings));
}

std::string located(const std::vector<std::byte>& table, std::uint64_t address) {
  const auto line = source_line_at({table, line_strings(), {}}, address);
  return line ? line->file + ":" + std::to_string(line->line) : "none";
}

TEST(DwarfLines, FindsTheRowCoveringAnAddressInVersions4And5) {
  const auto version5 = version5_unit();
  const auto version4 = version4_unit();
  struct Case {
    std::uint64_t address;
    const char* in_version5;
    const char* in_version4;
  };
  for (const Case& c :
       {Case{0x0fff, "none", "none"}, Case{0x1000, "/src/a.cpp:10", "a.cpp:10"},
        Case{0x100f, "/src/a.cpp:10", "a.cpp:10"}, Case{0x1010, "/src/lib/b.cpp:12", "/inc/b.h:12"},
        Case{0x101f, "/src/lib/b.cpp:12", "/inc/b.h:12"}, Case{0x1020, "none", "none"}}) {
    EXPECT_EQ(located(version5, c.address), c.in_version5) << c.address;
    EXPECT_EQ(located(version4, c.address), c.in_version4) << c.address;
  }
  // Two units in one section: the second is found past the first.
  auto both = version4_unit();
  auto shifted = version5_unit();
  shifted[shifted.size() - 18] = std::byte{0x20}; // set_address 0x2000
  both.insert(both.end(), shifted.begin(), shifted.end());
  EXPECT_EQ(located(both, 0x2011), "/src/lib/b.cpp:12");
  // Many addresses in one pass, each found in its own unit or not at all.
  const std::array<std::uint64_t, 4> addresses = {0x2011, 0x5000, 0x1004, 0x2000};
  const auto lines = source_lines_at({both, line_strings(), {}}, addresses);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]->file + ":" + std::to_string(lines[0]->line), "/src/lib/b.cpp:12");
  EXPECT_FALSE(lines[1]);
  EXPECT_EQ(lines[2]->file + ":" + std::to_string(lines[2]->line), "a.cpp:10");
  EXPECT_EQ(lines[3]->file + ":" + std::to_string(lines[3]->line), "/src/a.cpp:10");
}

TEST(DwarfLines, MalformedTablesGiveNoLine) {
  const auto valid = version5_unit();
  ASSERT_EQ(located(valid, 0x1000), "/src/a.cpp:10");
  constexpr std::size_t kVersion = 4;
  constexpr std::size_t kHeaderLength = 8;
  constexpr std::size_t kLineRange = 16;
  constexpr std::size_t kOpcodeBase = 17;
  constexpr std::size_t kDirectoryCount = 33;
  constexpr std::size_t kFirstLineStrOffset = 34;
  constexpr std::size_t kFileFormat = 44;
  struct Mutation {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
  };
  for (const Mutation& m :
       {Mutation{"unit longer than the section", 0, 0x7f},
        Mutation{"a unit length of gigabytes", 3, 0xff}, Mutation{"version 1", kVersion, 1},
        Mutation{"version 6", kVersion, 6}, Mutation{"header past the unit", kHeaderLength, 0xf0},
        Mutation{"line range 0", kLineRange, 0}, Mutation{"opcode base 0", kOpcodeBase, 0},
        Mutation{"more directories than bytes", kDirectoryCount, 0x7f},
        Mutation{"string offset past its section", kFirstLineStrOffset, 0x40},
        Mutation{"unknown form", kFileFormat, 0x77}}) {
    auto table = valid;
    table[m.offset] = std::byte{m.value};
    EXPECT_EQ(located(table, 0x1000), "none") << m.what;
  }
  for (std::size_t length = 0; length < valid.size(); ++length) {
    const std::vector<std::byte> prefix(valid.begin(),
                                        valid.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(located(prefix, 0x1000), "none") << length;
  }
}

TEST(DwarfLines, ArbitraryBytesNeverReadOutsideTheSection) {
  // Every byte of a valid table replaced in turn by values that stress lengths and counts; the
  // result does not matter, only that the reader ends (the sanitizer build checks the reads).
  for (const auto& valid : {version5_unit(), version4_unit()}) {
    for (std::size_t offset = 0; offset < valid.size(); ++offset) {
      for (const std::uint8_t value : {0x00, 0x01, 0x7f, 0x80, 0xff}) {
        auto table = valid;
        table[offset] = std::byte{value};
        (void)source_line_at({table, line_strings(), line_strings()}, 0x1004);
      }
    }
  }
}

} // namespace
} // namespace vorn::runner
