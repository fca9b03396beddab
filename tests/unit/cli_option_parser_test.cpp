/*
 * Checks the argument scanner and the usage formatter on their own, without the runner's option
 * rules or environment. Most scanner cases run against a small local table, and render() turns a
 * scan result or its failure into one line of text to compare. Another test feeds edge cases and
 * pseudo-random lists to the runner's real table, looking only for crashes and empty failure
 * messages. The formatter is compared with complete expected layouts.
 */
#include "vorn/runner/cli/option_parser.h"
#include "vorn/runner/cli/option_table.h"
#include "vorn/runner/cli/usage_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using vorn::runner::ArgumentKind;
using vorn::runner::format_usage;
using vorn::runner::Occurrence;
using vorn::runner::OptionSpec;
using vorn::runner::ParsedArguments;
using vorn::runner::ParseFailure;
using vorn::runner::ParseFailureKind;
using vorn::runner::scan_arguments;

// A small table with every shape of option: both names, long only, short only, repeatable.
constexpr std::array kTable{
    OptionSpec{'a', "alpha", {}, "", ArgumentKind::Flag, Occurrence::AtMostOnce},
    OptionSpec{'v', "value", "V", "", ArgumentKind::Value, Occurrence::AtMostOnce},
    OptionSpec{{}, "long-only", {}, "", ArgumentKind::Flag, Occurrence::AtMostOnce},
    OptionSpec{'x', {}, "X", "", ArgumentKind::Value, Occurrence::AtMostOnce},
    OptionSpec{{}, "many", "M", "", ArgumentKind::Value, Occurrence::Repeatable},
};

// "alpha[-,-] x[3] free[p,q]": each present option with its occurrences ("-" for a flag), then
// the free arguments.
std::string render(const ParsedArguments& parsed) {
  // Options come out in table order, not typed order, while the occurrences of one option keep the
  // order in which they were typed. Absent options are left out, but the free list is printed even
  // when empty.
  std::string out;
  for (const OptionSpec& option : kTable) {
    const auto& occurrences = parsed.occurrences(option.main_name());
    if (occurrences.empty()) {
      continue;
    }
    out += option.main_name() + "[";
    for (std::size_t i = 0; i < occurrences.size(); ++i) {
      out += i > 0 ? "," : "";
      // A flag occurrence has no value and prints as "-". A typed value of "-" looks the same, as
      // in the row for "-x -", so the option's kind tells them apart.
      out += occurrences[i].value_or("-");
    }
    out += "] ";
  }
  out += "free[";
  for (std::size_t i = 0; i < parsed.free_arguments().size(); ++i) {
    out += i > 0 ? "," : "";
    out += parsed.free_arguments()[i];
  }
  return out + "]";
}

// Lets successes and failures share one expected string per row; the failure text is the message a
// user would see.
std::string render(const std::expected<ParsedArguments, ParseFailure>& result) {
  return result ? render(*result) : "failure: " + result.error().message();
}

TEST(ScanArguments, FollowsTheScanRules) {
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  };
  // In "-av3" a is a flag and v takes the remaining "3"; in "-ax p" nothing remains after x, so it
  // takes the next argument. Unknown short names are reported by character, not by byte: the two
  // bytes C3 A9 appear together. Repeats are checked only after a complete scan, so "-a -a --nope"
  // reports nope, and "-x1 -x2 -a -a" reports alpha because it precedes x in the table.
  const Case cases[] = {
      {{}, "free[]"},
      {{"", "-", "p", "-a", "q"}, "alpha[-] free[,-,p,q]"},
      // "--" ends the scan; everything after it is free.
      {{"p", "--", "--alpha", "-a", "--"}, "free[p,--alpha,-a,--]"},
      // Long names, one-character long names as short names, inline values.
      {{"--alpha", "--value=3"}, "alpha[-] value[3] free[]"},
      {{"--a", "--v=3"}, "alpha[-] value[3] free[]"},
      {{"--value="}, "value[] free[]"},
      {{"--value=a=b"}, "value[a=b] free[]"},
      {{"--x=7"}, "x[7] free[]"},
      // A value is taken from the next argument whatever it looks like.
      {{"--value", "--alpha"}, "value[--alpha] free[]"},
      {{"-v", "--"}, "value[--] free[]"},
      {{"-x", "-"}, "x[-] free[]"},
      {{"--value", ""}, "value[] free[]"},
      // Short groups: a Value option takes the rest of the group, else the next argument.
      {{"-av3"}, "alpha[-] value[3] free[]"},
      {{"-va"}, "value[a] free[]"},
      {{"-xfoo", "p"}, "x[foo] free[p]"},
      {{"-ax", "p"}, "alpha[-] x[p] free[]"},
      {{"--many", "1", "--many=2", "--many", "-a"}, "many[1,2,-a] free[]"},
      // Failures, named as typed.
      {{"--nope=3"}, "failure: Unrecognized option: 'nope'"},
      {{"--b"}, "failure: Unrecognized option: 'b'"},
      {{"-ab"}, "failure: Unrecognized option: 'b'"},
      {{"-="}, "failure: Unrecognized option: '='"},
      {{"--="}, "failure: Unrecognized option: ''"},
      {{"--=alpha"}, "failure: Unrecognized option: ''"},
      {{"---alpha"}, "failure: Unrecognized option: '-alpha'"},
      {{"-\xC3\xA9"}, "failure: Unrecognized option: '\xC3\xA9'"},
      {{"-a\xFF"}, "failure: Unrecognized option: '\xFF'"},
      {{"-\xE2\x82"}, "failure: Unrecognized option: '\xE2\x82'"},
      {{"--alpha=1"}, "failure: Option 'alpha' does not take an argument"},
      {{"--alpha="}, "failure: Option 'alpha' does not take an argument"},
      {{"--a=1"}, "failure: Option 'a' does not take an argument"},
      {{"--long-only="}, "failure: Option 'long-only' does not take an argument"},
      {{"--value"}, "failure: Argument to option 'value' missing"},
      {{"--v"}, "failure: Argument to option 'v' missing"},
      {{"-av"}, "failure: Argument to option 'v' missing"},
      {{"-x"}, "failure: Argument to option 'x' missing"},
      // Repetition: named by main name, checked in table order after the scan.
      {{"-a", "--alpha"}, "failure: Option 'alpha' given more than once"},
      {{"-x", "1", "-x2"}, "failure: Option 'x' given more than once"},
      {{"-x1", "-x2", "-a", "-a"}, "failure: Option 'alpha' given more than once"},
      {{"-a", "-a", "--nope"}, "failure: Unrecognized option: 'nope'"},
      {{"-a", "-a", "--value"}, "failure: Argument to option 'value' missing"},
  };
  for (const Case& c : cases) {
    // The arguments are printed on failure because the expected text alone does not tell which row
    // went wrong.
    EXPECT_EQ(render(scan_arguments(kTable, c.arguments)), c.expected)
        << "arguments: " << testing::PrintToString(c.arguments);
  }
}

TEST(ScanArguments, LooksUpOptionsByEitherName) {
  const std::vector<std::string> arguments{"-a", "-v", "1", "--many", "2", "--many=3"};
  const auto parsed = scan_arguments(kTable, arguments);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(parsed->present("a"));
  EXPECT_TRUE(parsed->present("alpha"));
  EXPECT_EQ(parsed->value("value"), "1");
  EXPECT_EQ(parsed->value("v"), "1");
  // Repeated values come back in typed order, whether given as a separate argument or after an
  // equals sign.
  EXPECT_EQ(parsed->values("many"), (std::vector<std::string>{"2", "3"}));
  EXPECT_FALSE(parsed->present("long-only"));
  EXPECT_FALSE(parsed->present("unknown"));
  // The entry for x has an empty long name, so a plain name comparison would match it here. An
  // empty name must find nothing, just as an unknown one does.
  EXPECT_FALSE(parsed->present(""));
}

TEST(ParseFailure, MessagesByKind) {
  // The extra parentheses are needed: the preprocessor does not group by braces, so the comma
  // inside them would split the macro argument.
  EXPECT_EQ((ParseFailure{ParseFailureKind::MissingArgument, "o"}.message()),
            "Argument to option 'o' missing");
  EXPECT_EQ((ParseFailure{ParseFailureKind::UnknownOption, "o"}.message()),
            "Unrecognized option: 'o'");
  EXPECT_EQ((ParseFailure{ParseFailureKind::Repeated, "o"}.message()),
            "Option 'o' given more than once");
  EXPECT_EQ((ParseFailure{ParseFailureKind::UnexpectedArgument, "o"}.message()),
            "Option 'o' does not take an argument");
}

// Argument lists built to probe the edges; under the sanitizers any out-of-bounds read fails.
TEST(ScanArguments, SurvivesHostileArgumentLists) {
  // The real table is used so that each option the runner offers goes through the scanner, not
  // just the five shapes in the local one.
  const auto table = vorn::runner::runner_option_table();
  // Lists with an embedded NUL are built with an explicit length, since the plain constructor
  // would stop at the NUL. The long arguments have about a million characters (1 << 20).
  std::vector<std::vector<std::string>> lists = {
      {""},
      {"", ""},
      {"--"},
      {"-"},
      {"-="},
      {"--="},
      {"---"},
      {"--=="},
      {"-\x80"},
      {"-\xF0"},
      {std::string(1 << 20, '-')},
      {"--" + std::string(1 << 20, 'a')},
      {"-Z" + std::string(1 << 20, 'z')},
      {std::string("-\0", 2)},
      {std::string("--\0=", 4)},
  };
  // Each option is tried at the end of a list, where a Value option finds no next argument to
  // take. The "-q" prefix puts the short name inside a group, and the trailing "=" gives an empty
  // inline value.
  for (const OptionSpec& option : table) {
    if (option.short_name) {
      lists.push_back({std::string("-") + *option.short_name});
      lists.push_back({std::string("-q") + *option.short_name});
    }
    if (!option.long_name.empty()) {
      lists.push_back({"--" + std::string(option.long_name)});
      lists.push_back({"--" + std::string(option.long_name) + "="});
    }
  }
  // Short, random byte strings biased towards the characters the scanner looks at.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  // A shift-and-xor generator with a fixed start, so each run produces the same lists and a
  // failure can be repeated. The state must not start at zero, because it would then stay zero.
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // An array of characters and not a string literal, so sizeof is the exact number of choices with
  // no terminator added. The dash is listed twice to make it twice as likely.
  constexpr char kAlphabet[] = {'-', '-', '=', 'h', 'q', 'Z', 'x', '\0', '\xC3', '\xFF'};
  for (int i = 0; i < 2000; ++i) {
    // Gives zero to three arguments of zero to five bytes each, so empty lists and empty arguments
    // occur as well.
    std::vector<std::string> list(next() % 4);
    for (std::string& argument : list) {
      argument.resize(next() % 6);
      for (char& c : argument) {
        c = kAlphabet[next() % sizeof kAlphabet];
      }
    }
    lists.push_back(std::move(list));
  }
  for (const auto& list : lists) {
    const auto result = scan_arguments(table, list);
    // Either result is acceptable for such input; the one demand is that a failure has a message.
    if (!result) {
      EXPECT_FALSE(result.error().message().empty());
    }
  }
}

TEST(FormatUsage, LaysOutItems) {
  // The description column starts at 24. "--abcdefghijkl" with eight leading spaces takes 22
  // characters, plus one space makes 23, so one more space reaches the column. One letter more
  // makes 24, and the description goes to its own line.
  constexpr std::array table{
      // exactly 23 characters before the description: padded with one space
      OptionSpec{{}, "abcdefghijkl", "", "Short help", ArgumentKind::Flag, Occurrence::AtMostOnce},
      // exactly 24 characters: the description moves to the next line
      OptionSpec{{}, "abcdefghijklm", "", "Next line", ArgumentKind::Flag, Occurrence::AtMostOnce},
      OptionSpec{'s', {}, "", "Short only", ArgumentKind::Flag, Occurrence::AtMostOnce},
      OptionSpec{'k', {}, "KEY", "Short value", ArgumentKind::Value, Occurrence::AtMostOnce},
      // Blank lines vanish, indentation and runs of spaces collapse, CR LF counts as a break,
      // a 54-character row fits, a longer word stands alone uncut.
      OptionSpec{'w', "wrap", "W",
                 "\n  first   line \r\n\n\t   indented\r\n"
                 "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee ffff "
                 "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg z",
                 ArgumentKind::Value, Occurrence::Repeatable},
      OptionSpec{{}, "empty", "", "   ", ArgumentKind::Flag, Occurrence::AtMostOnce},
  };
  // The trailing spaces are part of the layout: the item whose description moved down keeps one,
  // and the blank description of --empty still leaves its item padded to column 24.
  const std::string expected =
      "Head\n"
      "\n"
      "Options:\n"
      "        --abcdefghijkl  Short help\n"
      "        --abcdefghijklm \n"
      "                        Next line\n"
      "    -s                  Short only\n"
      "    -k KEY              Short value\n"
      "    -w, --wrap W        first line\n"
      "                        indented\n"
      "                        aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee ffff\n"
      "                        gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg\n"
      "                        z\n"
      "        --empty         \n";
  EXPECT_EQ(format_usage("Head", table), expected);
}

// When no option in the table has a short name, long names start at column 4 instead of 8. The
// description column stays at 24.
TEST(FormatUsage, NoShortNameColumnWithoutShortNames) {
  constexpr std::array table{
      OptionSpec{{}, "flag", "", "Help", ArgumentKind::Flag, Occurrence::AtMostOnce},
      OptionSpec{{}, "value", "V", "Help", ArgumentKind::Value, Occurrence::AtMostOnce},
  };
  EXPECT_EQ(format_usage("H", table), "H\n\nOptions:\n"
                                      "    --flag              Help\n"
                                      "    --value V           Help\n");
}

} // namespace
