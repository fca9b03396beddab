/*
 * Checks how tests declared through the registration macros become a list of entries, and how bad
 * records are refused. The declarations at the top are compiled into this program, so
 * registered_tests() finds them by itself. The names, options and columns it must report follow
 * from their text, so moving or indenting one changes the expected values. Records built by hand
 * go straight to entries_of_records() instead, with the static vectors of Rows behind their table
 * callbacks. Those vectors are shared between tests, so each test that uses a table sets the names
 * before it asks for entries.
 */
#include "vorn/runner/checks.h"
#include "vorn/runner/driver/duplicate_names.h"
#include "vorn/runner/driver/registered_tests.h"
#include "vorn/runner/registration.h"
#include "vorn/runner/test_macros.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vorn::runner;
using vorn::internal::RecordKind;
using vorn::internal::TestRecord;

// Declared here, so that registered_tests() of this program reads them from the section.
struct SquareCase {
  // Becomes the last part of the row's test name: "two" gives unit_registry::squares::two.
  std::string_view name;
  int input;
};
// "two" stands before "three" although it sorts after it, so the expected list below can tell
// table order from name order.
constexpr SquareCase kSquareCases[] = {{"two", 2}, {"three", 3}};

// Declared before alpha_options but expected last in the list, so declaration order cannot pass
// for name order.
VORN_TEST("unit_registry::zeta_plain") {}
VORN_TEST("unit_registry::alpha_options", should_panic("boom"), ignore("slow")) {}
VORN_BENCH("unit_registry::bench", should_panic()) {
  bench.bytes = 8;
}
// The third argument names the variable through which the body sees its row.
VORN_TEST_TABLE("unit_registry::squares", kSquareCases, row) {
  check_eq(row.input * row.input, row.input == 2 ? 4 : 9);
}

// The sizes of the types whose instantiations ran, in the order they ran.
std::vector<std::size_t> typed_sizes_run;
// The parentheses keep the comma between the types from splitting them into two macro arguments.
// The spelling char[3] is no identifier, so NamedType supplies "bytes" as the last part of that
// test's name.
VORN_TEST_TYPED("unit_registry::typed", (std::int64_t, NamedType<"bytes", char[3]>), T, ignore()) {
  typed_sizes_run.push_back(sizeof(T));
}

// Copies each label's text into a string of its own, so the result stays valid after the entries
// are gone.
std::vector<std::string> names_of(const std::vector<TestEntry>& entries) {
  std::vector<std::string> names;
  for (const TestEntry& entry : entries) {
    names.emplace_back(label_text(entry.descriptor.test_name));
  }
  return names;
}

TEST(RegisteredTests, ReadsTheSectionInNameOrderWithTheDeclaredOptions) {
  const auto entries = registered_tests();
  ASSERT_TRUE(entries.has_value()) << entries.error();
  EXPECT_EQ(names_of(*entries), (std::vector<std::string>{
                                    "unit_registry::alpha_options", "unit_registry::bench",
                                    "unit_registry::squares::two", "unit_registry::squares::three",
                                    "unit_registry::typed::int64_t", "unit_registry::typed::bytes",
                                    "unit_registry::zeta_plain"}));
  for (const TestEntry& entry : *entries) {
    // This holds for the benchmark as well: the kind is UnitTest for it too, and only the runnable
    // tells it apart.
    EXPECT_EQ(entry.descriptor.kind, TestKind::UnitTest);
    EXPECT_EQ(entry.descriptor.source_path.view(), "tests/unit/driver_registered_test.cpp");
  }
  // The indexes from here on rely on the order checked above: 0 is alpha_options, 1 the benchmark,
  // 2 and 3 the table rows, 4 and 5 the typed tests and 6 zeta_plain. A new declaration above
  // shifts them.
  const TestDescriptor& options = (*entries)[0].descriptor;
  EXPECT_EQ(options.panic_expectation.kind, PanicExpectation::Kind::YesWithMessage);
  EXPECT_EQ(options.panic_expectation.message.view(), "boom");
  EXPECT_TRUE(options.ignored);
  EXPECT_EQ(options.ignore_reason->view(), "slow");
  // The name's text starts after `VORN_TEST("` at the start of its line.
  EXPECT_EQ(options.first_column, 12U);
  // The last column is one past the name, where the closing quote stands: the name has 28
  // characters, so 12 + 28 = 40.
  EXPECT_EQ(options.last_column, 12U + std::string_view("unit_registry::alpha_options").size());

  EXPECT_TRUE(is_benchmark((*entries)[1].runnable));
  // should_panic() without a text gives Yes, while the one with "boom" above gives YesWithMessage.
  EXPECT_EQ((*entries)[1].descriptor.panic_expectation.kind, PanicExpectation::Kind::Yes);
  EXPECT_EQ((*entries)[1].descriptor.first_column, 13U);

  const TestEntry& row = (*entries)[2];
  // A row's name is put together from the table's name and the row's, so its text is not fixed.
  // The column is still that of the table's name in the macro, since `VORN_TEST_TABLE("` takes 17
  // characters.
  EXPECT_FALSE(row.descriptor.test_name.text.is_fixed());
  EXPECT_EQ(row.descriptor.first_column, 18U);
  ASSERT_TRUE(std::holds_alternative<OwnedTest>(row.runnable));
  // Runs the body for the row "two", where 2 * 2 is compared with 4.
  EXPECT_TRUE(std::get<OwnedTest>(row.runnable).function().has_value());

  const TestDescriptor& plain = (*entries)[6].descriptor;
  EXPECT_FALSE(plain.ignored);
  EXPECT_EQ(plain.panic_expectation.kind, PanicExpectation::Kind::No);
  EXPECT_TRUE(std::holds_alternative<FixedTest>((*entries)[6].runnable));
}

TEST(RegisteredTests, RunEachTypeOfATypedTestInItsOwnTest) {
  const auto entries = registered_tests();
  ASSERT_TRUE(entries.has_value()) << entries.error();
  const TestDescriptor& first = (*entries)[4].descriptor;
  EXPECT_TRUE(first.ignored);
  // The name's text starts after `VORN_TEST_TYPED("` at the start of its line.
  EXPECT_EQ(first.first_column, 18U);
  // The range covers only the name written in the macro, without the "::int64_t" added for the
  // type: 18 + 20 = 38.
  EXPECT_EQ(first.last_column, 18U + std::string_view("unit_registry::typed").size());
  // The list is shared by both instantiations and lives as long as the program, so sizes from an
  // earlier run must go first. The calls below then run "bytes" before "int64_t", against the list
  // order, which shows that each entry is bound to its own type: sizes 3 and then 8. Calling the
  // function directly runs the body although the tests are declared ignored.
  typed_sizes_run.clear();
  (void)std::get<OwnedTest>((*entries)[5].runnable).function();
  (void)std::get<OwnedTest>((*entries)[4].runnable).function();
  EXPECT_EQ(typed_sizes_run, (std::vector<std::size_t>{3, 8}));
}

TEST(TestNames, AreIdentifiersSeparatedByTwoColons) {
  struct Case {
    std::string_view name;
    bool valid;
  };
  // Each part must be an identifier of its own, so an empty part (at the start, at the end or
  // between four colons), a leading digit, a lone or third colon and a byte outside ASCII all make
  // the name invalid.
  constexpr Case cases[] = {
      {"a", true},    {"_a1::B_2", true}, {"a::b::c", true}, {"", false},          {"1a", false},
      {"a::", false}, {"::a", false},     {"a:::b", false},  {"a::::b", false},    {"a:b", false},
      {"a-b", false}, {"a b", false},     {"a::1b", false},  {"a\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vorn::internal::is_valid_test_name(c.name), c.valid) << c.name;
  }
}

// Hand-made records, for the paths no compiled declaration can reach.
struct Rows {
  // Static, because the callbacks of a record get at most an index and no object to read from.
  static inline std::vector<std::string_view> names;
  static inline std::vector<std::size_t> ran;
  static std::size_t count() { return names.size(); }
  static std::string_view name(std::size_t index) { return names[index]; }
  static TestOutcome run(std::size_t index) {
    // Noting the index shows which row an entry really runs.
    ran.push_back(index);
    return {};
  }
};

TestOutcome passes() {
  return {};
}

TestRecord test_record(std::string_view name, const char* file, std::uint_least32_t line) {
  TestRecord record;
  record.name = name;
  record.file = file;
  record.line = line;
  // The same column for every record, hence the ":12" at the end of each place in the error texts
  // below.
  record.column = 12;
  record.test = passes;
  return record;
}

TestRecord table_record(std::string_view name, const char* file, std::uint_least32_t line) {
  TestRecord record = test_record(name, file, line);
  record.kind = RecordKind::Table;
  // A table has no function of its own; its tests come from the three row callbacks.
  record.test = nullptr;
  record.row_count = Rows::count;
  record.row_name = Rows::name;
  record.run_row = Rows::run;
  return record;
}

TEST(EntriesOfRecords, OrderByNameWhateverTheLinkOrderAndKeepRowsInTableOrder) {
  // Neither the rows nor the files are in name order. Sorted by file, the table would come after
  // c::last, and sorted by line it would come first, so only sorting by name gives the expected
  // list.
  Rows::names = {"zulu", "alpha"};
  Rows::ran.clear();
  const TestRecord table = table_record("b::table", "b.cpp", 1);
  const TestRecord first = test_record("a::first", "a.cpp", 3);
  const TestRecord last = test_record("c::last", "a.cpp", 9);
  // The null pointer adds no entry and causes no error.
  const TestRecord* forward[] = {&first, nullptr, &table, &last};
  const TestRecord* backward[] = {&last, &table, &first};
  for (const auto records : {std::span<const TestRecord* const>(forward),
                             std::span<const TestRecord* const>(backward)}) {
    const auto entries = entries_of_records(records);
    ASSERT_TRUE(entries.has_value()) << entries.error();
    EXPECT_EQ(names_of(*entries), (std::vector<std::string>{"a::first", "b::table::zulu",
                                                            "b::table::alpha", "c::last"}));
  }
  // Each row's test runs its own row.
  const auto entries = entries_of_records(forward);
  (void)std::get<OwnedTest>((*entries)[2].runnable).function();
  (void)std::get<OwnedTest>((*entries)[1].runnable).function();
  // Entry 2 is "alpha", row 1, and it ran first; entry 1 is "zulu", row 0.
  EXPECT_EQ(Rows::ran, (std::vector<std::size_t>{1, 0}));
}

TEST(EntriesOfRecords, RefuseWithOneLine) {
  const TestRecord table = table_record("b::table", "b.cpp", 4);
  const TestRecord one = test_record("a::same", "one.cpp", 7);
  const TestRecord other = test_record("a::same", "other.cpp", 2);
  const TestRecord row_clash = test_record("b::table::ok", "a.cpp", 5);
  struct Case {
    const char* what;
    std::vector<std::string_view> rows;
    std::vector<const TestRecord*> records;
    std::string line;
  };
  // Of two places with the same name, the one whose file sorts first is named first: one.cpp:7
  // comes before other.cpp:2 although its record is second in the list and its line is higher. A
  // row is reported at the place of its table. Rows are counted from 1, and the newline in the bad
  // name is written as \x0a, so the message stays on one line.
  const Case cases[] = {
      {"nothing registered",
       {},
       {},
       "error: no tests are registered in this executable; tests in a static library are left "
       "out when the linker drops that library's objects: link it with "
       "vorn_link_whole_archive(<executable> <library>) (CMake)\n"},
      {"a name twice, in either order",
       {},
       {&other, &one},
       "error: the test name a::same is registered twice: at one.cpp:7:12 and at "
       "other.cpp:2:12\n"},
      {"a row's name that another test has",
       {"ok"},
       {&table, &row_clash},
       "error: the test name b::table::ok is registered twice: at a.cpp:5:12 and at "
       "b.cpp:4:12\n"},
      {"a row name that is not one",
       {"ok", "bad name\n"},
       {&table},
       "error: row 2 of the test table b::table at b.cpp:4:12 is named \"bad name\\x0a\"; a "
       "name is identifiers separated by '::'\n"},
  };
  for (const Case& c : cases) {
    // Must come before the call below, which reads the row names through the callbacks of the
    // table record.
    Rows::names = c.rows;
    const auto entries = entries_of_records(c.records);
    ASSERT_FALSE(entries.has_value()) << c.what;
    EXPECT_EQ(entries.error(), c.line) << c.what;
  }
}

TEST(DuplicateNames, NoneInAListOfUniqueNames) {
  // One name being the beginning of another is no duplicate, and the list need not be sorted. The
  // array is constexpr, so test_case() must stay usable in constant expressions.
  constexpr TestEntry entries[] = {test_case("a::b", passes), test_case("a::b::c", passes),
                                   test_case("a", passes)};
  EXPECT_EQ(duplicate_name_error(entries), std::nullopt);
}

} // namespace
