/*
 * Checks the reader of compiled terminal entries against bytes assembled by hand, randomly damaged
 * bytes and files made by the system's compiler. RawEntry starts as a small valid entry; a test
 * changes some of its fields, turns it into bytes and hands those to the parser. The header counts
 * can be forced apart from the real section sizes, which makes it possible to break one rule at a
 * time. File tests work in a temporary directory and also cover paths that are not regular files.
 */
#include "term_test_support.h"
#include "vorn/runner/term/terminfo_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sys/stat.h>

namespace vorn::runner {
namespace {

using test::TempDir;

// A compiled entry built byte by byte, so that each header field can be made wrong alone.
struct RawEntry {
  // In little-endian order this magic is the bytes 1A 01 and goes with 16-bit numbers; the other
  // accepted value, 01036, is 1E 02 and goes with 32-bit numbers.
  std::uint16_t magic = 0432;
  // The explicit length keeps the final NUL, 13 characters plus one, which a plain literal would
  // lose on conversion to a string.
  std::string names{"raw|hand-made\0", 14};
  // Values belong to capabilities by position: the first byte is bw and the third is xsb.
  std::string booleans{"\1\0\1", 3};
  std::vector<std::int32_t> numbers{80, -1, 24};
  // Offsets 0 and 3 point at "ab" and "cd" in the table; -1 marks an absent string and -2 a
  // cancelled one, and both must be left out of the result.
  std::vector<std::int16_t> offsets{0, -1, -2, 3};
  std::string table{"ab\0cd\0", 6};
  // When one of these is set, the header states that count while the section keeps its real size.
  std::optional<std::int16_t> names_size, boolean_count, number_count, string_count, table_size;

  std::string bytes() const {
    std::string out;
    const auto put = [&out](std::int64_t value, int width) {
      // Bytes go out lowest first, and negative values keep their two's complement form, so -2 in
      // two bytes becomes FE FF.
      for (int index = 0; index < width; ++index) {
        out.push_back(static_cast<char>((value >> (8 * index)) & 0xFF));
      }
    };
    const auto count = [](std::optional<std::int16_t> forced, std::size_t actual) {
      return forced ? *forced : static_cast<std::int64_t>(actual);
    };
    put(magic, 2);
    put(count(names_size, names.size()), 2);
    put(count(boolean_count, booleans.size()), 2);
    put(count(number_count, numbers.size()), 2);
    put(count(string_count, offsets.size()), 2);
    put(count(table_size, table.size()), 2);
    out += names;
    out += booleans;
    // Numbers must start at an even offset. By default the 12-byte header, 14 bytes of names and 3
    // booleans make 29, so one NUL brings it to 30.
    if (out.size() % 2 != 0) {
      out.push_back('\0');
    }
    for (const std::int32_t number : numbers) {
      put(number, magic == 01036 ? 4 : 2);
    }
    for (const std::int16_t offset : offsets) {
      put(offset, 2);
    }
    out += table;
    return out;
  }
};

TEST(TerminfoReader, ReadsEveryStandardSectionOfAHandMadeEntry) {
  const auto entry = parse_terminfo(RawEntry{}.bytes());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->names, (std::vector<std::string>{"raw", "hand-made"}));
  EXPECT_EQ(entry->booleans,
            (std::map<std::string, bool, std::less<>>{{"bw", true}, {"xsb", true}}));
  EXPECT_EQ(entry->numbers,
            (std::map<std::string, std::uint32_t, std::less<>>{{"cols", 80}, {"lines", 24}}));
  EXPECT_EQ(entry->strings,
            (std::map<std::string, std::string, std::less<>>{{"cbt", "ab"}, {"csr", "cd"}}));
}

TEST(TerminfoReader, AcceptsTheOtherValidLayouts) {
  RawEntry wide;
  wide.magic = 01036;
  // 70000 does not fit in 16 bits, so it shows that four bytes are read. The -2 is a cancelled
  // number and must not appear in the result.
  wide.numbers = {70000, -2, 0x7FFFFFFF};
  const auto wide_entry = parse_terminfo(wide.bytes());
  ASSERT_TRUE(wide_entry);
  EXPECT_EQ(wide_entry->numbers, (std::map<std::string, std::uint32_t, std::less<>>{
                                     {"cols", 70000}, {"lines", 0x7FFFFFFF}}));

  // Counts of -1 stand for empty sections; an even names section needs no alignment byte.
  RawEntry empty;
  empty.names = std::string("ab\0", 3) + '\0';
  empty.booleans.clear();
  empty.numbers.clear();
  empty.offsets.clear();
  empty.table.clear();
  empty.boolean_count = empty.number_count = empty.string_count = empty.table_size = -1;
  const auto empty_entry = parse_terminfo(empty.bytes());
  ASSERT_TRUE(empty_entry);
  EXPECT_EQ(empty_entry->names, std::vector<std::string>{"ab"});

  RawEntry even;
  // Four booleans after 14 bytes of names end on an even offset. A reader that skipped a padding
  // byte anyway would misread cols below.
  even.booleans = std::string("\0\1\0\0", 4);
  const auto even_entry = parse_terminfo(even.bytes());
  ASSERT_TRUE(even_entry);
  EXPECT_TRUE(even_entry->booleans.contains("am"));
  EXPECT_EQ(even_entry->numbers.at("cols"), 80u);

  // What follows the standard part (the extended section) is not read.
  const auto extended =
      parse_terminfo(RawEntry{}.bytes() + std::string("\x01\x02\xff\xfe junk", 9));
  ASSERT_TRUE(extended);
  EXPECT_EQ(extended->strings.at("csr"), "cd");
}

TEST(TerminfoReader, RejectsEveryInvalidFile) {
  // Each case changes a valid entry just enough to break one rule. The counts 45, 40 and 415 are
  // one more than the standard capability tables hold. Offset 6 is the first position past the
  // six-byte table, and a stated table size of 7 asks for one byte more than the file has.
  const std::vector<std::pair<const char*, std::function<void(RawEntry&)>>> cases = {
      {"unknown magic", [](RawEntry& e) { e.magic = 0433; }},
      {"byte-swapped magic", [](RawEntry& e) { e.magic = 0x1A01; }},
      {"names count below -1", [](RawEntry& e) { e.names_size = -2; }},
      {"boolean count below -1", [](RawEntry& e) { e.boolean_count = -2; }},
      {"number count below -1", [](RawEntry& e) { e.number_count = -3; }},
      {"string count below -1", [](RawEntry& e) { e.string_count = -2; }},
      {"table size below -1", [](RawEntry& e) { e.table_size = -32768; }},
      {"empty names", [](RawEntry& e) { e.names.clear(); }},
      {"names count -1", [](RawEntry& e) { e.names_size = -1; }},
      {"names without NUL", [](RawEntry& e) { e.names = "raw|hand-made"; }},
      {"names not UTF-8", [](RawEntry& e) { e.names = std::string("r\xffw\0", 4); }},
      {"45 booleans", [](RawEntry& e) { e.booleans.assign(45, '\0'); }},
      {"40 numbers", [](RawEntry& e) { e.numbers.assign(40, -1); }},
      {"415 strings", [](RawEntry& e) { e.offsets.assign(415, -1); }},
      {"offset past the table", [](RawEntry& e) { e.offsets = {6}; }},
      {"string without NUL",
       [](RawEntry& e) {
         e.table = "ab\0cd";
         e.offsets = {3};
       }},
      {"table longer than the file", [](RawEntry& e) { e.table_size = 7; }},
  };
  for (const auto& [name, change] : cases) {
    RawEntry entry;
    change(entry);
    EXPECT_FALSE(parse_terminfo(entry.bytes())) << name;
  }
  // A file cut short anywhere inside its sections.
  for (const std::uint16_t magic : {0432, 01036}) {
    RawEntry entry;
    entry.magic = magic;
    const std::string whole = entry.bytes();
    // Every proper prefix must fail, from the empty file up to one byte short: the whole entry has
    // 50 bytes with the first magic and 56 with the second.
    for (std::size_t length = 0; length < whole.size(); ++length) {
      EXPECT_FALSE(parse_terminfo(whole.substr(0, length))) << "length " << length;
    }
  }
}

TEST(TerminfoReader, SurvivesArbitraryBytes) {
  std::mt19937 random(20240521);
  // Damaging a valid entry, rather than using pure noise, lets many inputs get past the magic
  // number and into the section parsing.
  const std::string valid = RawEntry{}.bytes();
  for (int round = 0; round < 20000; ++round) {
    std::string bytes = valid;
    // Between one and eight bytes are overwritten; positions may repeat, and a byte may receive
    // the value it already had.
    const int flips = 1 + static_cast<int>(random() % 8);
    for (int flip = 0; flip < flips; ++flip) {
      bytes[random() % bytes.size()] = static_cast<char>(random());
    }
    if (round % 3 == 0) {
      // The new length runs from 0 to the full size, so damage and truncation are also tried
      // together.
      bytes.resize(random() % (bytes.size() + 1));
    }
    const auto entry = parse_terminfo(bytes);
    // Either outcome is fine, but an accepted entry must have at least one name.
    if (entry) {
      EXPECT_FALSE(entry->names.empty());
    }
  }
}

TEST(TerminfoReader, ReadsEntriesCompiledBySystemCompiler) {
  TempDir dir;
  // The second entry inherits from the first and cancels sgr0 with "@". The third has a colour
  // count too large for 16 bits, which calls for the wide number format.
  ASSERT_TRUE(test::compile_entries(dir.path(), "vtest|vorn test terminal,\n"
                                                "\tam, colors#8, cols#80,\n"
                                                "\tsetaf=\\E[3%p1%dm, setab=\\E[4%p1%dm,\n"
                                                "\tsgr0=\\E(B\\E[m, op=\\E[39m,\n"
                                                "vkid|vorn cancelled reset,\n"
                                                "\tsgr0@, use=vtest,\n"
                                                "vwide|vorn direct colour,\n"
                                                "\tcolors#0x1000000, setaf=\\E[38;5;%p1%dm,\n"));
  // The compiler files each entry under a subdirectory named after its first letter.
  const auto legacy = read_terminfo_file(dir / "v/vtest");
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->names, (std::vector<std::string>{"vtest", "vorn test terminal"}));
  EXPECT_EQ(legacy->booleans.size(), 1u);
  EXPECT_TRUE(legacy->booleans.contains("am"));
  EXPECT_EQ(legacy->numbers,
            (std::map<std::string, std::uint32_t, std::less<>>{{"colors", 8}, {"cols", 80}}));
  EXPECT_EQ(legacy->strings.at("setaf"), "\x1b[3%p1%dm");
  EXPECT_EQ(legacy->strings.at("sgr0"), "\x1b(B\x1b[m");

  const auto cancelled = read_terminfo_file(dir / "v/vkid");
  ASSERT_TRUE(cancelled);
  // A cancelled string must be missing altogether, not present and empty, while op is still
  // inherited.
  EXPECT_FALSE(cancelled->strings.contains("sgr0"));
  EXPECT_EQ(cancelled->strings.at("op"), "\x1b[39m");

  // This confirms that the compiler really wrote the wide format; otherwise the check of colors
  // below would not exercise 32-bit numbers.
  ASSERT_EQ(test::read_file(dir / "v/vwide").substr(0, 2), std::string("\x1e\x02", 2));
  const auto wide = read_terminfo_file(dir / "v/vwide");
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->numbers.at("colors"), 0x1000000u);
}

TEST(TerminfoReader, ReadsOnlyRegularFiles) {
  TempDir dir;
  test::write_file(dir / "entry", RawEntry{}.bytes());
  // Reading the good file first shows that the content is valid, so the refusals below come from
  // the path and not from the bytes.
  EXPECT_TRUE(read_terminfo_file(dir / "entry"));
  EXPECT_FALSE(read_terminfo_file(dir / "missing"));
  EXPECT_FALSE(read_terminfo_file(dir.path()));
  // A FIFO with no writer would block an ordinary open or read forever.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(read_terminfo_file(dir / "fifo"));
}

} // namespace
} // namespace vorn::runner
