/*
 * Checks the stack-based expansion of terminal capability strings: the text it gives, the errors
 * it reports and its behaviour on random input. Hand-written cases cover the operators, and number
 * formatting is compared with the C library over a full grid of flags, widths and precisions. Each
 * call gets a string and its parameters and returns either the bytes or an error code. The last
 * tests check that variables start from zero in every call and that output stays bounded whatever
 * the string.
 */
#include "vorn/runner/term/parameterized_string.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace vorn::runner {
namespace {

struct ExpansionCase {
  std::string_view text;
  std::vector<ExpansionValue> parameters;
  std::string_view expected;
};

// Three forms chosen by colour number: below 8 gives 3n, below 16 gives 9 followed by n - 8, and
// the rest use 38;5;n. Colour 9 fails the first test, passes the second and prints 9 - 8 = 1 after
// the 9.
constexpr std::string_view kXtermSetaf =
    "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";

// Some results are easy to misread. A parameter that was not passed counts as 0, and %i adds one
// to the first two parameters, turning 1 and 2 into "2;3". Delays such as $<5> are copied
// unchanged. Sums wrap at 32 bits, and division truncates toward zero, so -7 / 2 is -3 with
// remainder -1. A skipped branch must still step over a quoted percent sign as a whole.
TEST(ParameterizedString, ExpandsByTheRules) {
  const std::vector<ExpansionCase> cases = {
      {"\x1b[3%p1%dm", {1}, "\x1b[31m"},
      {"%%$<5>%p1%d$<2*/>", {7}, "%$<5>7$<2*/>"},
      {"%p9%d", {1}, "0"},
      {"%i%p1%d;%p2%d", {1, 2}, "2;3"},
      {"%p1%c%'B'%c%{67}%c", {65}, "ABC"},
      // Arithmetic, logic and bit operators take their left operand from deeper in the stack.
      {"%p1%p2%-%d %p1%p2%/%d %p1%p2%m%d %p1%p2%*%d %p1%p2%+%d", {7, 2}, "5 3 1 14 9"},
      {"%p1%p2%&%d %p1%p2%|%d %p1%p2%^%d %p1%~%d", {12, 10}, "8 14 6 -13"},
      {"%p1%p2%=%d%p1%p2%>%d%p1%p2%<%d%p1%!%d%p2%!%d", {3, 0}, "01001"},
      {"%p1%p2%A%d%p1%p2%O%d%p2%p2%O%d", {3, 0}, "010"},
      {"%{2147483647}%{1}%+%d %{0}%{7}%-%{2}%/%d %{0}%{7}%-%{2}%m%d", {}, "-2147483648 -3 -1"},
      // Variables: dynamic and static, both zero at the start.
      {"%ga%d%gZ%d%p1%Pa%ga%ga%+%d%{3}%PZ%gZ%d", {4}, "0083"},
      {"%p1%Pa%p2%Pb%gb%ga%-%d", {2, 9}, "7"},
      // Output conversions with flags, width and precision.
      {"%p1%03d|%p1%5d|%p1%:-5d|%p1%.3d|%p1%:+d|%p1% d", {7}, "007|    7|7    |007|+7| 7"},
      {"%p1%x %p1%X %p1%#x %p1%o %p1%#o %p1%4.3x", {255}, "ff FF 0xff 377 0377  0ff"},
      {"%p1%d %p1%x", {-3}, "-3 fffffffd"},
      {"%p1%s|%p1%:-6s|%p1%6s|%p1%.2s|%p1%l%d", {"tail"}, "tail|tail  |  tail|ta|4"},
      // Conditionals, nesting and else-if chains.
      {"%?%p1%tyes%eno%;", {1}, "yes"},
      {"%?%p1%tyes%eno%;", {0}, "no"},
      {"%?%p1%tyes%;!", {0}, "!"},
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {1}, "one"},
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {2}, "two"},
      {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {5}, "other"},
      {"%?%p1%t%?%p2%tA%eB%;%eC%;.", {1, 1}, "A."},
      {"%?%p1%t%?%p2%tA%eB%;%eC%;.", {1, 0}, "B."},
      {"%?%p1%t%?%p2%tA%eB%;%eC%;.", {0, 1}, "C."},
      {"%?%{0}%t%'%'%c%{9}%e%;X", {}, "X"},
      {kXtermSetaf, {1}, "\x1b[31m"},
      {kXtermSetaf, {9}, "\x1b[91m"},
      {kXtermSetaf, {100}, "\x1b[38;5;100m"},
  };
  for (const auto& [text, parameters, expected] : cases) {
    const auto result = expand_parameterized(text, parameters);
    // The streamed part is evaluated only when the assertion fails, so error() is not called on a
    // result that holds a value.
    ASSERT_TRUE(result) << text << ": " << result.error().message();
    EXPECT_EQ(*result, expected) << text;
  }
}

// Every combination of flags with widths, precisions and edge values, for each number
// conversion, judged by the C library's own printf.
TEST(ParameterizedString, NumberConversionsMatchPrintf) {
  // Zero matters because precision 0 prints no digits for it, and INT32_MIN because its magnitude
  // does not fit in a signed 32-bit integer.
  const std::int32_t values[] = {0, 1, 7, -1, -42, 8, 255, 4096, INT32_MAX, INT32_MIN};
  const char* widths[] = {"", "1", "6", "12"};
  const char* precisions[] = {"", ".", ".0", ".1", ".4", ".11"};
  for (const char conversion : std::string_view("doxX")) {
    // Five flags give 2^5 = 32 subsets, one bit for each flag. The value 18 has bits 1 and 4 set
    // and yields "+0".
    for (unsigned flags = 0; flags < 32; ++flags) {
      std::string flag_text;
      for (unsigned bit = 0; bit < 5; ++bit) {
        if (flags & (1U << bit)) {
          flag_text += "-+ #0"[bit];
        }
      }
      for (const char* width : widths) {
        for (const char* precision : precisions) {
          const std::string options = flag_text + width + precision + conversion;
          // The colon marks what follows as a format, since a bare "-" or "+" after the percent
          // sign would be an arithmetic operator. The printf pattern has no colon but is otherwise
          // the same, for example "%p1%:-6.4d" against "%-6.4d".
          const std::string text = "%p1%:" + options;
          const std::string pattern = "%" + options;
          for (const std::int32_t value : values) {
            // The longest result is 13 characters, a 0x prefix before 11 digits, so snprintf does
            // not truncate the expected text.
            char expected[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            if (conversion == 'd') {
              std::snprintf(expected, sizeof expected, pattern.c_str(), value);
            } else {
              // The o, x and X conversions of printf take an unsigned argument, so -1 is expected
              // as ffffffff in hexadecimal.
              std::snprintf(expected, sizeof expected, pattern.c_str(),
                            static_cast<unsigned>(value));
            }
#pragma GCC diagnostic pop
            const ExpansionValue parameters[] = {value};
            const auto result = expand_parameterized(text, parameters);
            ASSERT_TRUE(result) << text;
            ASSERT_EQ(*result, expected) << text << " with " << value;
          }
        }
      }
    }
  }
}

// Errors are reported even where the result would not be used: an unknown operator inside an
// untaken branch still fails. Parameters are numbered from 1, so %p0 is malformed, and the
// constant 2147483648 is refused for being one above INT32_MAX. The precision made of twenty nines
// must be reported as too wide, not wrapped to a small number.
TEST(ParameterizedString, RejectsWhatTheRulesReject) {
  const std::vector<std::tuple<std::string_view, std::vector<ExpansionValue>, ExpansionError>>
      cases = {
          {"%d", {}, ExpansionError::StackUnderflow},
          {"%{1}%+", {}, ExpansionError::StackUnderflow},
          {"\x1b%!1", {}, ExpansionError::StackUnderflow},
          {"%?%tx%;", {}, ExpansionError::StackUnderflow},
          {"%Pa", {}, ExpansionError::StackUnderflow},
          {"%{1}%{0}%/", {}, ExpansionError::DivisionByZero},
          {"%{1}%{0}%m", {}, ExpansionError::DivisionByZero},
          {"%z", {}, ExpansionError::UnknownOperator},
          {"%:-5q", {}, ExpansionError::UnknownOperator},
          {"%?%{0}%t%z%;", {}, ExpansionError::UnknownOperator},
          {"\x1b%", {}, ExpansionError::MalformedOperand},
          {"%p0", {}, ExpansionError::MalformedOperand},
          {"%p", {}, ExpansionError::MalformedOperand},
          {"%P1", {}, ExpansionError::MalformedOperand},
          {"%g", {}, ExpansionError::MalformedOperand},
          {"%'a", {}, ExpansionError::MalformedOperand},
          {"%{12", {}, ExpansionError::MalformedOperand},
          {"%{}", {}, ExpansionError::MalformedOperand},
          {"%{-1}", {}, ExpansionError::MalformedOperand},
          {"%{2147483648}", {}, ExpansionError::MalformedOperand},
          {"%:", {}, ExpansionError::MalformedOperand},
          {"%p1%s", {1}, ExpansionError::TypeMismatch},
          {"%p1%d", {"x"}, ExpansionError::TypeMismatch},
          {"%p1%c", {"x"}, ExpansionError::TypeMismatch},
          {"%p1%{1}%+", {"x"}, ExpansionError::TypeMismatch},
          {"%{1}%l", {}, ExpansionError::TypeMismatch},
          {"%p1%20000d", {1}, ExpansionError::FieldTooWide},
          {"%p1%.99999999999999999999d", {1}, ExpansionError::FieldTooWide},
      };
  for (const auto& [text, parameters, error] : cases) {
    const auto result = expand_parameterized(text, parameters);
    ASSERT_FALSE(result) << text << " gave " << *result;
    // Comparing with a full error_code checks the category as well as the number.
    EXPECT_EQ(result.error(), make_error_code(error)) << text;
    EXPECT_FALSE(result.error().message().empty());
  }
}

TEST(ParameterizedString, VariablesDoNotOutliveAnExpansion) {
  // Lower-case a and upper-case A are the dynamic and static kinds of variable; the next call must
  // read both as 0 although this one stored 5 and 6.
  ASSERT_TRUE(expand_parameterized("%{5}%Pa%{6}%PA"));
  EXPECT_EQ(expand_parameterized("%ga%d%gA%d").value(), "00");
}

TEST(ParameterizedString, AnyStringTerminatesInBounds) {
  // The percent sign is repeated so that random picks often start an operator instead of plain
  // text.
  static constexpr std::string_view kAlphabet =
      "%%%%%%pPg1a9Z{}'?te;dsxoc:-+#. 0123lim*/&|^=<>AO!~";
  std::mt19937 random(77);
  // The mix of a string and numbers lets random operators meet the wrong type. INT32_MIN and -1
  // are also the one operand pair whose quotient does not fit in 32 bits.
  const std::vector<ExpansionValue> parameters = {std::int32_t{-1}, std::string_view("ab"), 0,
                                                  INT32_MIN};
  for (int round = 0; round < 50000; ++round) {
    std::string text(1 + random() % 24, ' ');
    for (char& c : text) {
      // About one character in eight is an arbitrary byte, which brings in NUL and non-ASCII
      // values that the alphabet lacks.
      c = random() % 8 == 0 ? static_cast<char>(random()) : kAlphabet[random() % kAlphabet.size()];
    }
    const auto result = expand_parameterized(text, parameters);
    // An error is an acceptable outcome here; the test is about finishing and about the size of
    // successful results.
    if (result) {
      // No field wider than the allowed 10000 bytes per conversion.
      EXPECT_LE(result->size(), text.size() * 10000) << text;
    }
  }
}

} // namespace
} // namespace vorn::runner
