/*
 * Runs each matcher against sample values and compares both its verdict and its description with
 * expected ones. Most tests build a table: row() asks the matcher at once and keeps only plain
 * results, and check_rows() compares them afterwards. So the matchers of a table have all run
 * before its first comparison is made. The last two tests work without a table, one on matchers
 * that outlive their arguments, the other on the full failure text that check_that and expect_that
 * produce.
 */
#include "vorn/runner/matchers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vorn::runner;

// One row of a matcher table: what the matcher said of the value, and its words.
struct Row {
  // Taken from __LINE__ where the row is written, because the comparisons sit in one shared loop
  // whose own line would not tell which row failed.
  int line;
  bool matched;
  bool expected;
  std::string words;
  std::string expected_words;
};

// Takes the value by const reference so that its type reaches the matcher unchanged: the literal
// "abc" arrives as an array of four characters, not as a pointer. The matcher is used only during
// the call, so the temporaries written in a table need not outlive their row.
template <class Value, class Matcher>
Row row(int line, const Value& value, const Matcher& matcher, bool expected,
        std::string expected_words) {
  // The initializers follow the field order of Row. The two booleans and the two strings could be
  // swapped without a compile error, which would turn the actual and expected sides of a report
  // around.
  return {line, matcher.matches(value), expected, matcher.describe(), std::move(expected_words)};
}

// Uses the EXPECT macros, so one wrong row does not hide the rows after it.
void check_rows(const std::vector<Row>& rows) {
  for (const Row& each_row : rows) {
    // The trace lasts for one pass of the loop and adds the row's line to a failure of either
    // comparison below.
    SCOPED_TRACE(each_row.line);
    EXPECT_EQ(each_row.matched, each_row.expected);
    EXPECT_EQ(each_row.words, each_row.expected_words);
  }
}

// The text sought may be a literal, a std::string or a std::string_view. Descriptions show it
// quoted and escaped: the line feed sought in "a\nb" is described by a backslash and an n, which
// the raw string spells out as two characters.
TEST(Matchers, TextsByPart) {
  const std::string hello = "hello world";
  // A typed variable is needed, since a bare nullptr would reach row() as std::nullptr_t and not
  // as a C string.
  const char* null_text = nullptr;
  check_rows({
      row(__LINE__, hello, contains("o w"), true, R"(contains "o w")"),
      row(__LINE__, hello, contains("planet"), false, R"(contains "planet")"),
      row(__LINE__, std::string_view("abc"), contains(""), true, R"(contains "")"),
      row(__LINE__, "abc", starts_with(std::string("ab")), true, R"(starts with "ab")"),
      row(__LINE__, hello, starts_with("world"), false, R"(starts with "world")"),
      row(__LINE__, hello, ends_with(std::string_view("world")), true, R"(ends with "world")"),
      row(__LINE__, hello, ends_with("hello"), false, R"(ends with "hello")"),
      row(__LINE__, std::string("a\nb"), contains("\n"), true, R"(contains "\n")"),
      // A null C string holds no text, not even the empty one.
      row(__LINE__, null_text, contains(""), false, R"(contains "")"),
      row(__LINE__, null_text, is_empty(), true, "is empty"),
  });
}

// A plain argument to contains is compared with the elements, while a matcher is applied to them
// and changes the words to "contains an element (...)". In the negated row all of 3, 1 and 2 are
// below 4, so no element meets not_. The suffix {0, 3, 1, 2} is longer than the range and has to
// give false. elements_are(3, 1) fails on three elements because the lengths must agree too.
TEST(Matchers, Ranges) {
  const std::vector<int> numbers{3, 1, 2};
  // A list has no random access, so the matchers applied to it have to work by iterating.
  const std::list<std::string> names{"ann", "bo"};
  const std::vector<int> none;
  // Holds 1 twice: against the expected 1, 2, 2 a comparison of distinct values would wrongly
  // agree.
  const int array[] = {1, 1, 2};
  check_rows({
      row(__LINE__, numbers, contains(1), true, "contains 1"),
      row(__LINE__, numbers, contains(7), false, "contains 7"),
      row(__LINE__, names, contains("bo"), true, R"(contains "bo")"),
      row(__LINE__, names, contains(starts_with("b")), true,
          R"(contains an element (starts with "b"))"),
      row(__LINE__, numbers, contains(not_(satisfies([](int n) { return n < 4; }, "is < 4"))),
          false, "contains an element (not (is < 4))"),
      row(__LINE__, numbers, starts_with(std::vector{3, 1}), true, "starts with {3, 1}"),
      row(__LINE__, numbers, starts_with(std::vector{1}), false, "starts with {1}"),
      row(__LINE__, numbers, ends_with(std::vector{1, 2}), true, "ends with {1, 2}"),
      row(__LINE__, numbers, ends_with(std::vector{0, 3, 1, 2}), false, "ends with {0, 3, 1, 2}"),
      row(__LINE__, numbers, elements_are(3, 1, 2), true, "elements are {3, 1, 2}"),
      row(__LINE__, numbers, elements_are(3, 1), false, "elements are {3, 1}"),
      row(__LINE__, numbers, elements_are(1, 2, 3), false, "elements are {1, 2, 3}"),
      row(__LINE__, names, elements_are("ann", std::string("bo")), true,
          R"(elements are {"ann", "bo"})"),
      row(__LINE__, none, elements_are(), true, "elements are {}"),
      row(__LINE__, numbers, unordered_elements_are(1, 2, 3), true,
          "elements are {1, 2, 3} in any order"),
      // Each element pairs with one expected value: counts matter.
      row(__LINE__, array, unordered_elements_are(1, 2, 2), false,
          "elements are {1, 2, 2} in any order"),
      row(__LINE__, array, unordered_elements_are(2, 1, 1), true,
          "elements are {2, 1, 1} in any order"),
      row(__LINE__, numbers, unordered_elements_are(1, 2), false,
          "elements are {1, 2} in any order"),
      row(__LINE__, names, each(starts_with("b")), false, R"(each element (starts with "b"))"),
      row(__LINE__, std::vector<std::string>{}, each(contains("x")), true,
          R"(each element (contains "x"))"),
      row(__LINE__, std::vector<std::vector<int>>{{1}, {1, 2}}, each(contains(1)), true,
          "each element (contains 1)"),
      row(__LINE__, numbers, size_is(3), true, "size is 3"),
      row(__LINE__, std::map<int, int>{{1, 2}}, size_is(2), false, "size is 2"),
      row(__LINE__, std::string("abc"), size_is(3), true, "size is 3"),
      row(__LINE__, "", is_empty(), true, "is empty"),
      row(__LINE__, std::set<int>{4}, is_empty(), false, "is empty"),
  });
}

// A relative error of 0.01 around 100 allows 1, so 100.5 passes and 98.9, which is 1.1 away, does
// not. For max against infinity both the difference and the allowance come out infinite, so a bare
// <= would accept it, yet false is expected. The float 0.1f lies roughly 107 million double steps
// from 0.1, far beyond 1000.
TEST(Matchers, FloatingPoint) {
  // Expected to match nothing, itself included, even under an infinite tolerance or the largest
  // step count, so a distance alone cannot decide these rows.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The largest finite double is one step below infinity, which is why inf is within 1 ulp of it.
  // From -inf to inf the count is 18437736874454810624, more than a signed 64-bit integer can
  // hold.
  const double max = std::numeric_limits<double>::max();
  check_rows({
      row(__LINE__, 100.5, near_relative(100.0, 0.01), true,
          "is near 100 (relative error <= 0.01)"),
      row(__LINE__, 98.9, near_relative(100.0, 0.01), false,
          "is near 100 (relative error <= 0.01)"),
      row(__LINE__, -2.0, near_relative(-2.1, 0.05), true, "is near -2.1 (relative error <= 0.05)"),
      row(__LINE__, 0.0, near_relative(0.0, 0.0), true, "is near 0 (relative error <= 0)"),
      row(__LINE__, 1e-300, near_relative(0.0, 0.5), false, "is near 0 (relative error <= 0.5)"),
      row(__LINE__, 3, near_relative(3.0, 0.0), true, "is near 3 (relative error <= 0)"),
      row(__LINE__, nan, near_relative(nan, inf), false, "is near nan (relative error <= inf)"),
      row(__LINE__, inf, near_relative(inf, 0.0), true, "is near inf (relative error <= 0)"),
      row(__LINE__, max, near_relative(inf, 1.0), false, "is near inf (relative error <= 1)"),
      row(__LINE__, 1.0, near_relative(1.0, nan), false, "is near 1 (relative error <= nan)"),
      row(__LINE__, 0.1 + 0.2, near_ulps(0.3, 1), true, "is near 0.3 (within 1 ulp)"),
      row(__LINE__, std::nextafter(1.0, 2.0), near_ulps(1.0, 0), false,
          "is near 1 (within 0 ulps)"),
      row(__LINE__, std::nextafter(std::nextafter(1.0, 2.0), 2.0), near_ulps(1.0, 2), true,
          "is near 1 (within 2 ulps)"),
      // Across zero: the smallest values of both signs are two apart, and -0.0 is 0.0.
      row(__LINE__, -0.0, near_ulps(0.0, 0), true, "is near 0 (within 0 ulps)"),
      row(__LINE__, -std::numeric_limits<double>::denorm_min(),
          near_ulps(std::numeric_limits<double>::denorm_min(), 1), false,
          "is near 5e-324 (within 1 ulp)"),
      row(__LINE__, std::nextafter(1.0f, 2.0f), near_ulps(1.0f, 1), true,
          "is near 1 (within 1 ulp)"),
      // A float value against a double is counted in double's steps.
      row(__LINE__, 0.1f, near_ulps(0.1, 1000), false, "is near 0.1 (within 1000 ulps)"),
      row(__LINE__, nan, near_ulps(nan, ~0ULL), false,
          "is near nan (within 18446744073709551615 ulps)"),
      row(__LINE__, inf, near_ulps(max, 1), true, "is near 1.7976931348623157e+308 (within 1 ulp)"),
      row(__LINE__, -inf, near_ulps(inf, ~0ULL >> 1), false,
          "is near inf (within 9223372036854775807 ulps)"),
  });
}

// Matches through these two members alone, with no base class, and can be nested in each and
// any_of like the library's own matchers. Comparing the remainder with 0 also holds for negative
// odd values, whose remainder is -1.
struct IsEven {
  bool matches(int value) const { return value % 2 == 0; }
  std::string describe() const { return "is even"; }
};

// The words list every operand, also those that matched: "hello world" has 11 characters and
// starts with "he", yet both appear beside the failing contains "x". In {2, 4, 5} the first two
// elements pass as even and 5 passes as more than 4.
TEST(Matchers, CombinedWordsReadAsNested) {
  const std::string hello = "hello world";
  check_rows({
      row(__LINE__, hello, not_(contains("x")), true, R"(not (contains "x"))"),
      row(__LINE__, hello, not_(not_(contains("x"))), false, R"(not (not (contains "x")))"),
      row(__LINE__, hello, all_of(starts_with("he"), ends_with("ld")), true,
          R"(all of (starts with "he", ends with "ld"))"),
      row(__LINE__, hello, all_of(starts_with("he"), contains("x"), size_is(11)), false,
          R"(all of (starts with "he", contains "x", size is 11))"),
      row(__LINE__, hello, any_of(contains("x"), contains("y")), false,
          R"(any of (contains "x", contains "y"))"),
      row(__LINE__, hello, any_of(is_empty(), not_(size_is(3))), true,
          "any of (is empty, not (size is 3))"),
      row(__LINE__, 4, IsEven{}, true, "is even"),
      row(__LINE__, std::vector{2, 4, 5},
          each(any_of(IsEven{}, satisfies([](int n) { return n > 4; }, "is more than 4"))), true,
          "each element (any of (is even, is more than 4))"),
      row(__LINE__, 7, satisfies([](int n) { return n % 7 == 0; }, "is a multiple of 7"), true,
          "is a multiple of 7"),
  });
}

TEST(Matchers, HoldTheirArgumentsByValue) {
  // Returns a matcher built from local strings, which are destroyed when the lambda returns.
  auto make = [] {
    std::string part = "wor";
    std::string words = "is odd";
    // Both strings are passed as named variables, so the matchers must copy them. A kept reference
    // or view would dangle once make returns.
    return all_of(contains(part),
                  satisfies([](const std::string& t) { return t.size() % 2 == 1; }, words));
  };
  const auto matcher = make(); // every argument above is gone
  // The text has 11 characters, an odd size, and contains "wor", so both operands have to use what
  // they stored.
  EXPECT_TRUE(matcher.matches(std::string("hello world")));
  EXPECT_EQ(matcher.describe(), R"(all of (contains "wor", is odd))");
  const char buffer[] = "ab";
  // The array counts as one expected text, described as "ab", not as three characters with the
  // terminating null.
  const auto from_buffer = elements_are(buffer);
  EXPECT_EQ(from_buffer.describe(), R"(elements are {"ab"})");
}

// A check that passes yields no text, hence the EXPECT_FALSE on the optional. In the size_is(4)
// case the array "abc" occupies four characters, so counting its terminating null would make the
// check pass and leave no failure to read.
TEST(Matchers, CheckThatReportsTheValueAndTheWords) {
  EXPECT_FALSE(failure_text_of([] { check_that(std::string("hello"), contains("ell")); }));
  EXPECT_EQ(failure_text_of([] { check_that(std::string("hello world"), contains("planet")); }),
            "assertion `value matches expected` failed\n"
            "   value: \"hello world\"\n"
            "expected: contains \"planet\"");
  // expect_that is read through the same helper as check_that, and its message follows "failed"
  // after a colon. The element 1 is odd, which is enough to fail each.
  EXPECT_EQ(failure_text_of([] {
              expect_that(std::vector{1, 2}, each(IsEven{}), "row 3");
            }),
            "assertion `value matches expected` failed: row 3\n"
            "   value: {1, 2}\n"
            "expected: each element (is even)");
  // A character array is the text it holds, without its terminating null.
  EXPECT_EQ(failure_text_of([] { check_that("abc", size_is(4)); }),
            "assertion `value matches expected` failed\n"
            "   value: \"abc\"\n"
            "expected: size is 4");
}

} // namespace
