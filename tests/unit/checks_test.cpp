/*
 * Pins down which comparisons the check functions accept and the exact text they raise when they
 * fail. Most tests hold a table of small bodies with their expected text and run each through
 * failure_of; location_of instead intercepts the signal itself, because the text carries no source
 * position. The small types near the top each force one choice in how a value is written. Two
 * template specializations for them must stand outside the unnamed namespace and ahead of the
 * tests that use them, which is why that namespace is closed and opened again.
 */
#include "vorn/runner/capture/capture_buffer.h"
#include "vorn/runner/capture/failure.h"
#include "vorn/runner/checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <ostream>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace vorn::runner;

// Wrapped in an optional by failure_of, so that a body that raised nothing stays distinct from a
// failure whose text is empty.
struct Failure {
  std::string text;
};

// The text of the failure a body raises, read with the helper that users have too.
std::optional<Failure> failure_of(const std::function<void()>& body) {
  // Empty when the body raised nothing, which the tests of passing checks rely on.
  std::optional<std::string> text = failure_text_of(body);
  if (!text) {
    return std::nullopt;
  }
  return Failure{std::move(*text)};
}

// Owns a copy of the file name, since it is read after the signal it came from has been handled.
// The line has the type that std::source_location::line() returns, so the two compare without
// conversion.
struct Location {
  std::string file;
  std::uint_least32_t line = 0;
};

// Where the failure a body raises says it was raised, from the failure report itself.
std::optional<Location> location_of(const std::function<void()>& body) {
  auto buffer = std::make_shared<CaptureBuffer>();
  // Swaps in a buffer of its own for the duration of the call and keeps the former capture to put
  // back afterwards.
  auto previous = set_capture(buffer);
  std::optional<Location> location;
  (void)catch_failure([&] {
    // This handler sits inside the body given to catch_failure, so it sees the signal first. An
    // exception of another type passes it by and leaves location empty.
    try {
      body();
    } catch (FailureSignal& signal) {
      location = Location{std::string(signal.location().file),
                          static_cast<std::uint_least32_t>(signal.location().line)};
      // Throws the same signal on, so catch_failure still handles the failure as if nothing had
      // looked at it in between.
      throw;
    }
  });
  // Without this, whatever the thread captures after the call would still go to this call's
  // buffer.
  set_capture(previous);
  return location;
}

// Can be compared but has no operator<<, so a failure can only name its type.
struct Point {
  int x;
  bool operator==(const Point&) const = default;
};

// The plain case of a type with its own operator<<, whose output is expected word for word, as in
// Printable{1}.
struct Printable {
  int value;
  bool operator==(const Printable&) const = default;
  friend std::ostream& operator<<(std::ostream& stream, const Printable& printable) {
    return stream << "Printable{" << printable.value << "}";
  }
};

// Converts to bool without a text of its own: shown by type, never as the boolean.
struct Flag {
  bool set;
  // Flag declares no operator==, so check_eq can compare two of them only through this implicit
  // conversion. The same conversion would let a stream print 1 or 0, which the expected text rules
  // out.
  operator bool() const { return set; }
};

// Converts to a C string, whose standard operator<< must not stand in for a text of its own.
struct Handle {
  const char* name;
  // Implicit on purpose: it makes both == and the standard operator<< for C strings usable on a
  // Handle, so the test can tell that the second is not taken for the type's own.
  operator const char*() const { return name; }
};

// Converts to char and has its own operator<<, which is the one to use.
struct Letter {
  char value;
  // Makes the standard operator<< for char a candidate as well. The expected "Letter{a}" shows
  // that the type's own operator was used.
  operator char() const { return value; }
  friend std::ostream& operator<<(std::ostream& stream, const Letter& letter) {
    return stream << "Letter{" << letter.value << "}";
  }
};

// Has both a ValueText and an operator<<: the ValueText wins.
struct Money {
  long cents;
  bool operator==(const Money&) const = default;
  // Writes a text that no row expects, so choosing it over the ValueText shows up at once.
  friend std::ostream& operator<<(std::ostream& stream, const Money&) { return stream << "?"; }
};

// Tuple-like to structured bindings (a member get), but not to std::get.
struct MemberGet {
  int value;
  bool operator==(const MemberGet&) const = default;
  // Ignores its index, as there is a single element. No std::get accepts this type, so
  // value-writing code that relied on tuple_size alone and then called std::get would not compile.
  template <std::size_t> int get() const { return value; }
};

// The values are the codes of 'A' and 'B' in a character-sized type. The expected text is a bare
// 65, where a std::uint8_t of the same value is shown with its character.
enum class Colour : std::uint8_t { Red = 65, Green = 66 };
// A signed underlying type, so Back has to come out as -1 and not as a large unsigned number.
enum class Offset : long long { Back = -1, Ahead = 1 };
// Converts to an integer by itself, unlike the two scoped enumerations above, and is expected to
// be written in the same way.
enum Unscoped { kFirst, kSecond };

} // namespace

// A specialization of a std template cannot be declared inside the unnamed namespace. It has to
// precede the first check on a MemberGet, since one that comes after an implicit instantiation is
// an error.
template <> struct std::tuple_size<MemberGet> : std::integral_constant<std::size_t, 1> {};

// Must be visible before a check writes a Money, alone or as an element of a vector, for the same
// reason as the specialization above.
template <> struct vorn::runner::ValueText<Money> {
  static std::string text(const Money& money) {
    std::string text = "$";
    text.append(std::to_string(money.cents / 100)).append(".");
    // Works from left to right: for 150 cents, 150 % 100 is 50 and 50 / 10 gives the digit 5, then
    // 150 % 10 gives 0, so the text is $1.50. For 7 cents the digits are 0 and 7, so the leading
    // zero of $0.07 is kept. The amount must not be negative, as a negative remainder would lead
    // to characters below '0'.
    text.push_back(static_cast<char>('0' + money.cents % 100 / 10));
    text.push_back(static_cast<char>('0' + money.cents % 10));
    return text;
  }
};

namespace {

// The text of a failed check_eq without a message or a line diff. Rows that expect either of those
// spell out their whole text instead.
std::string equal_failure(std::string_view left, std::string_view right) {
  return "assertion `left == right` failed\n  left: " + std::string(left) +
         "\n right: " + std::string(right);
}

// The address as the C library writes it (%p), to check the runner's text of a pointer.
std::string printed_address(const void* address) {
  char text[32];
  // The form of %p is left to the implementation, so the expected text is asked of the C library
  // and not written by hand. Passing the buffer size keeps the write in bounds and the result
  // terminated.
  std::snprintf(text, sizeof text, "%p", address);
  return text;
}

// Gives 0 up to count - 1. The count must not be negative, because the cast to std::size_t would
// turn it into a huge size.
std::vector<int> counting(int count) {
  std::vector<int> values(static_cast<std::size_t>(count));
  std::iota(values.begin(), values.end(), 0);
  return values;
}

// Has static storage, so its address stays the same and lambdas without captures can use it.
constexpr int kTarget = 7;
// Never called, only compared: two different functions have different addresses, so check_eq on
// them has to fail.
void mark() {}
void other_mark() {}

// All the checks share one body, and a failing one ends it. The first unexpected failure therefore
// hides the checks below it.
TEST(Checks, PassingChecksRaiseNothing) {
  EXPECT_FALSE(failure_of([] {
    check(true);
    check(true, "never shown");
    check_eq(4096u, 4096ull);
    check_ne(1, 2);
    // The built-in comparison would first turn -1 into 4294967295 and find it greater than 1.
    check_lt(-1, 1u); // by value, not by the unsigned conversion
    check_le(2, 2);
    check_gt(std::string("b"), "a");
    check_ge(2.5, 2.5);
    check_ge(7, 7);            // equal integers: >= holds where > does not
    check_ne(-1, 4294967295u); // by value, not by the unsigned conversion
    check_eq(4294967295u, 4294967295ll);
    // An array and a pointer with the same text, so the check below also mixes the two types.
    const char first[] = "same";
    const char* second = "same";
    check_eq(first, second); // C strings by their text
    check_eq(Point{1}, Point{1});
    // Holds 0 and still passes, because the optional converts to whether it has a value, not to
    // the value.
    check(std::optional<int>(0)); // anything that converts to bool in an `if`
    check(std::optional<int>(0), "engaged");
    check(&first);
  }));
}

// Mixes character types with integers of other sizes and signedness. The standard std::cmp_less
// family does not accept character types, so these pairs need handling beyond it.
TEST(Checks, IntegersOfEverySizeCompareByValueAcrossSignedness) {
  EXPECT_FALSE(failure_of([] {
    check_lt(static_cast<signed char>(-1), 1u);
    check_lt(std::int8_t{-1}, std::uint8_t{0});
    check_gt(std::uint8_t{200}, std::int8_t{-1});
    check_eq('A', 65);
    check_eq(U'\u00e9', 0xe9u);
    check_lt(L'A', 66ull);
    // char8_t is unsigned and holds 97 here, so it must differ from -97 by value.
    check_ne(u8'a', -97);
    // Whether char is signed depends on the platform. Where it is unsigned, the cast gives 255,
    // which is not below 1.
    if constexpr (std::is_signed_v<char>) {
      check_lt(static_cast<char>(-1), 1u);
    }
  }));
  // Converted to unsigned, -1 would be greater than 0 and the check would pass. The report must
  // also show -1, not the converted number or a character.
  const auto failure = failure_of([] { check_gt(static_cast<signed char>(-1), 0u); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text, "assertion `left > right` failed\n  left: -1\n right: 0");
}

TEST(Checks, CStringsCompareByTextAndANullOneOnlyWithANullOne) {
  // Static, so the lambdas can use it without a capture, and typed as a C string, which a bare
  // nullptr is not.
  static const char* const kNull = nullptr;
  EXPECT_FALSE(failure_of([] {
    check_eq(kNull, static_cast<const char*>(nullptr));
    check_ne(kNull, "");
    check_ne(kNull, std::string_view("x"));
    // An empty std::string is a text, so it differs from a null C string whichever side the null
    // stands on.
    check_ne(std::string(), kNull);
    check_lt(kNull, ""); // a null C string orders before every text
    check_eq(std::string_view("ab"), "ab");
  }));
  struct Case {
    std::function<void()> body;
    std::string text;
  };
  // The failing counterparts of the checks above, with null on either side and against each kind
  // of text. A null is written as nullptr without quotes, which keeps it apart from the empty text
  // "".
  const std::vector<Case> cases = {
      {[] { check_eq(kNull, ""); }, equal_failure("nullptr", "\"\"")},
      {[] { check_eq(kNull, std::string_view("x")); }, equal_failure("nullptr", "\"x\"")},
      {[] { check_eq(std::string("x"), kNull); }, equal_failure("\"x\"", "nullptr")},
      {[] { check_ge(kNull, ""); },
       "assertion `left >= right` failed\n  left: nullptr\n right: \"\""},
  };
  for (const Case& test_case : cases) {
    const auto failure = failure_of(test_case.body);
    // Stops the test when a body raised nothing, since the next line reads through the optional.
    // The expected text is printed to tell which row it was.
    ASSERT_TRUE(failure) << test_case.text;
    EXPECT_EQ(failure->text, test_case.text);
  }
}

TEST(Checks, ValuesAreWrittenFaithfully) {
  struct Case {
    std::function<void()> body;
    std::string left;
    std::string right;
  };
  // The numbers 0 to 31 joined by commas, shared by both sides of one row. A vector of 32 elements
  // is written in full, while one of 33 shows the same 32 numbers, then ", ..." and its element
  // count.
  static const std::string kFirst32 = [] {
    std::string text;
    for (int i = 0; i < 32; ++i) {
      text += (i == 0 ? "" : ", ") + std::to_string(i);
    }
    return text;
  }();
  // Every row must fail its check_eq, and nan does so against itself. Whole UTF-8 characters stay
  // as they are, but the lone bytes e2 82, the start of a longer sequence, are escaped one by one.
  // Code units that are no character, such as the surrogate 55296 (0xd800) or 1114112 (0x110000,
  // one past the last code point), are written as the bare number. The float 0.1f compared with a
  // double is written with its widened value, 0.10000000149011612.
  const std::vector<Case> cases = {
      // ranges and containers
      {[] {
         check_eq(std::vector<int>{1, 2, 3}, std::vector<int>{1, 2});
       },
       "{1, 2, 3}", "{1, 2}"},
      {[] {
         check_eq(std::map<std::string, int>{{"a", 1}, {"b", 2}}, std::map<std::string, int>{});
       },
       "{{\"a\", 1}, {\"b\", 2}}", "{}"},
      {[] { check_eq(counting(32), counting(33)); }, "{" + kFirst32 + "}",
       "{" + kFirst32 + ", ...} (33 elements)"},
      {[] {
         // Iterating a std::vector<bool> yields proxy objects, not bool, and they still have to be
         // written as true and false.
         check_eq(std::vector<bool>{true, false}, std::vector<bool>{});
       },
       "{true, false}", "{}"},
      {[] {
         check_eq(std::vector<std::vector<const char*>>{{"x"}, {}},
                  std::vector<std::vector<const char*>>{});
       },
       "{{\"x\"}, {}}", "{}"},
      {[] { check_eq(std::filesystem::path("a/b"), std::filesystem::path("c")); }, "\"a/b\"",
       "\"c\""}, // a range of paths, written by its own operator<<
      // optionals, pairs and tuples
      {[] { check_eq(std::optional<int>(), std::optional<int>(5)); }, "nullopt", "5"},
      {[] { check_eq(std::pair<int, std::string>(1, "a"), std::pair<int, std::string>(2, "b")); },
       "{1, \"a\"}", "{2, \"b\"}"},
      {[] {
         // The second tuple holds zeros: its char is written as a bare 0 because it has no
         // printable character, and 0.0 is shortened to 0.
         check_eq(std::tuple<int, char, double>(1, 'x', 0.5), std::tuple<int, char, double>());
       },
       "{1, 120 ('x'), 0.5}", "{0, 0, 0}"},
      {[] { check_eq(MemberGet{1}, MemberGet{2}); },
       "<value of type (anonymous namespace)::MemberGet>",
       "<value of type (anonymous namespace)::MemberGet>"},
      // strings, quoted and escaped (a line feed, which adds a line diff, is in the next test)
      {[] { check_eq(std::string("a\rb"), std::string("\x80\t")); }, "\"a\\rb\"", "\"\\x80\\t\""},
      {[] { check_eq(std::string_view("say \"\u00e9\"\\"), "\x01\x7f\xe2\x82"); },
       "\"say \\\"\u00e9\\\"\\\\\"", "\"\\x01\\x7f\\xe2\\x82\""},
      {[] { check_eq(std::string(1, '\0'), ""); }, "\"\\x00\"", "\"\""},
      // character-sized integers as numbers, with the character where it is printable
      {[] { check_eq('A', 'B'); }, "65 ('A')", "66 ('B')"},
      {[] { check_eq(std::uint8_t{0}, std::uint8_t{200}); }, "0", "200"},
      {[] { check_eq(std::int8_t{-1}, std::int8_t{'\''}); }, "-1", "39 ('\\'')"},
      {[] { check_eq('\\', '\n'); }, "92 ('\\\\')", "10"},
      {[] { check_eq(std::byte{0x41}, std::byte{0x0f}); }, "0x41", "0x0f"},
      {[] { check_eq(U'\u00e9', U'\u20ac'); }, "233 (U+00E9)", "8364 (U+20AC)"},
      {[] { check_eq(char16_t{0xd800}, u'A'); }, "55296", "65 (U+0041)"},
      {[] { check_eq(L'A', static_cast<wchar_t>(0x110000)); }, "65 (U+0041)", "1114112"},
      {[] { check_eq(u8'a', char8_t{0xff}); }, "97 (U+0061)", "255 (U+00FF)"},
      {[] { check_eq(char{0x7f}, U'\U0010ffff'); }, "127", "1114111 (U+10FFFF)"},
      {[] { check_eq(char16_t{0x100}, u'A'); }, "256 (U+0100)", "65 (U+0041)"},
      // enumerations by their underlying integer
      {[] { check_eq(Colour::Red, Colour::Green); }, "65", "66"},
      {[] { check_eq(Offset::Back, Offset::Ahead); }, "-1", "1"},
      {[] { check_eq(kFirst, kSecond); }, "0", "1"},
      // floating point: the shortest text that reads back the same
      {[] { check_eq(0.1 + 0.2, 0.3); }, "0.30000000000000004", "0.3"},
      {[] { check_eq(0.1f, 0.2f); }, "0.1", "0.2"},
      {[] { check_eq(0.1, 0.1f); }, "0.1", "0.10000000149011612"},
      {[] { check_eq(0.1L, 0.2L); }, "0.1", "0.2"},
      {[] { check_eq(1e100, -2.5e-300); }, "1e+100", "-2.5e-300"},
      {[] {
         check_eq(std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity());
       },
       "inf", "-inf"},
      {[] { check_eq(std::nan(""), std::nan("")); }, "nan", "nan"},
      // pointers by address
      {[] { check_eq(static_cast<const int*>(nullptr), &kTarget); }, "nullptr",
       printed_address(&kTarget)},
      {[] { check_eq(&mark, &other_mark); }, printed_address(reinterpret_cast<void*>(&mark)),
       printed_address(reinterpret_cast<void*>(&other_mark))},
      {[] {
         // Two separate arrays with equal contents, so the check fails only if pointers to
         // unsigned char are compared by address and not as C strings.
         static const unsigned char kBytes[] = "ab";
         static const unsigned char kSame[] = "ab";
         check_eq(static_cast<const unsigned char*>(kBytes),
                  static_cast<const unsigned char*>(kSame));
       },
       "", ""}, // by address: the texts are checked below
      // conversions are not texts; a type's own text is
      {[] { check_eq(Flag{true}, Flag{false}); }, "<value of type (anonymous namespace)::Flag>",
       "<value of type (anonymous namespace)::Flag>"},
      {[] { check_eq(Handle{"a"}, Handle{"b"}); }, "<value of type (anonymous namespace)::Handle>",
       "<value of type (anonymous namespace)::Handle>"},
      {[] { check_eq(Letter{'a'}, Letter{'b'}); }, "Letter{a}", "Letter{b}"},
      {[] { check_eq(Money{150}, Money{7}); }, "$1.50", "$0.07"},
      {[] { check_eq(std::vector<Money>{{150}}, std::vector<Money>{}); }, "{$1.50}", "{}"},
  };
  for (const Case& test_case : cases) {
    const auto failure = failure_of(test_case.body);
    ASSERT_TRUE(failure) << test_case.left;
    // Empty left text marks the row whose addresses are known only inside its lambda. The test can
    // then ask only that both sides begin like an address.
    if (test_case.left.empty()) {
      EXPECT_NE(failure->text.find("  left: 0x"), std::string::npos) << failure->text;
      EXPECT_NE(failure->text.find(" right: 0x"), std::string::npos) << failure->text;
      continue;
    }
    EXPECT_EQ(failure->text, equal_failure(test_case.left, test_case.right));
  }
}

TEST(Checks, FailuresNameTheRelationAndBothValues) {
  struct Case {
    std::function<void()> body;
    std::string text;
  };
  // A line diff needs check_eq and two texts: check_ne and check_lt leave it out even when both
  // sides have line feeds. "x" and "x\n" share their only line, so the diff shows it on both sides
  // and explains the difference by the missing line feed at the end. The row of -1 against the
  // largest 64-bit value would pass if -1 were converted to unsigned first.
  const std::vector<Case> cases = {
      {[] { check(false); }, "assertion failed"},
      {[] { check(false, "the cache is warm"); }, "assertion failed: the cache is warm"},
      {[] { check(std::optional<int>()); }, "assertion failed"},
      {[] { check_eq(std::uint64_t{4095}, std::uint64_t{4096}); },
       "assertion `left == right` failed\n  left: 4095\n right: 4096"},
      {[] { check_ne(3, 3); }, "assertion `left != right` failed\n  left: 3\n right: 3"},
      {[] { check_lt(2u, -1); }, "assertion `left < right` failed\n  left: 2\n right: -1"},
      {[] { check_le(std::string("b"), "a"); },
       "assertion `left <= right` failed\n  left: \"b\"\n right: \"a\""},
      {[] { check_gt(1.5, 2.0); }, "assertion `left > right` failed\n  left: 1.5\n right: 2"},
      {[] { check_gt(7, 7); }, "assertion `left > right` failed\n  left: 7\n right: 7"},
      {[] { check_eq(-1, 4294967295u); },
       "assertion `left == right` failed\n  left: -1\n right: 4294967295"},
      {[] { check_eq(4294967295u, -1); },
       "assertion `left == right` failed\n  left: 4294967295\n right: -1"},
      {[] { check_eq(-1, std::numeric_limits<std::uint64_t>::max()); },
       "assertion `left == right` failed\n  left: -1\n right: 18446744073709551615"},
      {[] { check_ge(false, true); },
       "assertion `left >= right` failed\n  left: false\n right: true"},
      {[] { check_eq(1, 2, "row 3"); },
       "assertion `left == right` failed: row 3\n  left: 1\n right: 2"},
      {[] { check_eq(Printable{1}, Printable{2}); },
       "assertion `left == right` failed\n  left: Printable{1}\n right: Printable{2}"},
      {[] {
         const char* missing = nullptr;
         check_eq(missing, "text");
       },
       "assertion `left == right` failed\n  left: nullptr\n right: \"text\""},
      // Texts with a line feed get a line diff after the values, and only from check_eq.
      {[] { check_eq(std::string("a\nb"), "a\nc", "lines"); },
       "assertion `left == right` failed: lines\n  left: \"a\\nb\"\n right: \"a\\nc\"\n"
       "  diff: - left, + right\n    a\n  - b\n  + c"},
      {[] { check_eq(std::string_view("x"), std::string_view("x\n")); },
       "assertion `left == right` failed\n  left: \"x\"\n right: \"x\\n\"\n"
       "  diff: - left, + right\n  - x\n  \\ no line feed at the end\n  + x"},
      {[] { check_ne(std::string("a\nb"), "a\nb"); },
       "assertion `left != right` failed\n  left: \"a\\nb\"\n right: \"a\\nb\""},
      {[] { check_lt(std::string("b\n"), "a\n"); },
       "assertion `left < right` failed\n  left: \"b\\n\"\n right: \"a\\n\""},
      {[] {
         // The other side has a line feed, but a null C string holds no lines to compare, so no
         // diff is expected.
         const char* missing = nullptr;
         check_eq(missing, "a\nb");
       },
       "assertion `left == right` failed\n  left: nullptr\n right: \"a\\nb\""},
  };
  for (const Case& test_case : cases) {
    const auto failure = failure_of(test_case.body);
    ASSERT_TRUE(failure) << test_case.text;
    EXPECT_EQ(failure->text, test_case.text);
  }
}

// Both sides read the same although the values differ, since the type's name is all that can be
// shown.
TEST(Checks, ValuesWithoutAnOutputOperatorAreNamedByType) {
  const auto failure = failure_of([] { check_eq(Point{1}, Point{2}); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text, "assertion `left == right` failed\n  left: <value of type "
                           "(anonymous namespace)::Point>\n right: <value of type "
                           "(anonymous namespace)::Point>");
}

TEST(Checks, FailureIsReportedAtTheCallersLine) {
  std::uint_least32_t line = 0;
  const auto location = location_of([&] {
    // Names the line directly below, where the check stands. Nothing may be put between the two,
    // or the expected line no longer fits.
    line = std::source_location::current().line() + 1;
    check_lt(2, 1, "ordered");
  });
  ASSERT_TRUE(location);
  EXPECT_EQ(location->line, line);
  // The position must be that of the calling file, not of the header that defines the check.
  EXPECT_EQ(location->file, std::source_location::current().file_name());
}

TEST(Checks, CheckThrowsPassesOnlyForTheExpectedException) {
  // Position 1 is past the end of an empty string, so at() throws std::out_of_range by itself.
  EXPECT_FALSE(
      failure_of([] { check_throws<std::out_of_range>([] { (void)std::string().at(1); }); }));
  // A derived type counts as the base.
  EXPECT_FALSE(failure_of(
      [] { check_throws<std::logic_error>([] { throw std::invalid_argument("bad"); }); }));

  const auto none = failure_of([] { check_throws<std::runtime_error>([] {}); });
  ASSERT_TRUE(none);
  EXPECT_EQ(none->text, "assertion failed: expected an exception of type `std::runtime_error`, "
                        "but none was thrown");

  // std::runtime_error is not related to std::out_of_range by inheritance, so it must not count.
  // The failure names the type that was thrown and adds its what() text.
  const auto other =
      failure_of([] { check_throws<std::out_of_range>([] { throw std::runtime_error("boom"); }); });
  ASSERT_TRUE(other);
  EXPECT_EQ(other->text, "assertion failed: expected an exception of type `std::out_of_range`, "
                         "but `std::runtime_error` was thrown: boom");

  // An int has no what(), so the failure ends after the type with no colon or text.
  const auto not_standard = failure_of([] { check_throws<std::exception>([] { throw 7; }); });
  ASSERT_TRUE(not_standard);
  EXPECT_EQ(
      not_standard->text,
      "assertion failed: expected an exception of type `std::exception`, but `int` was thrown");
}

// The failed check travels out of check_throws as its own failure, even though std::exception is
// the broadest standard type to expect. Otherwise a wrong value inside the body could pass for the
// expected exception.
TEST(Checks, AFailedCheckInsideCheckThrowsEndsTheTest) {
  const auto failure = failure_of([] { check_throws<std::exception>([] { check_eq(1, 2); }); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text, "assertion `left == right` failed\n  left: 1\n right: 2");
}

} // namespace
