#include "vorn/runner/cli/option_table.h"

#include "vorn/runner/records/environment.h"
#include "vorn/runner/report/report_formats.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace vorn::runner {

namespace {

// The time help texts name these variables.
static_assert(std::string_view(kUnitTimeVariable) == "VORN_TEST_TIME_UNIT");
static_assert(std::string_view(kIntegrationTimeVariable) == "VORN_TEST_TIME_INTEGRATION");
static_assert(std::string_view(kDocTimeVariable) == "VORN_TEST_TIME_DOCTEST");

constexpr std::string_view kReportTimeHelp =
    "Show execution time of each test.\n"
    "\n"
    "Threshold values for colorized output can be configured via\n"
    "`VORN_TEST_TIME_UNIT`, `VORN_TEST_TIME_INTEGRATION` and\n"
    "`VORN_TEST_TIME_DOCTEST` environment variables.\n"
    "\n"
    "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time\n"
    "is 0.5 seconds, and the critical time is 2 seconds.\n"
    "\n"
    "Not available for --format=terse";

constexpr std::string_view kEnsureTimeHelp =
    "Treat excess of the test execution time limit as error.\n"
    "\n"
    "Threshold values for this option can be configured via\n"
    "`VORN_TEST_TIME_UNIT`, `VORN_TEST_TIME_INTEGRATION` and\n"
    "`VORN_TEST_TIME_DOCTEST` environment variables.\n"
    "\n"
    "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "\n"
    "`CRITICAL_TIME` here means the limit that should not be exceeded by test.";

constexpr std::string_view kFormatOption = "format";

using enum ArgumentKind;
using enum Occurrence;

constexpr std::array kOptions{
    OptionSpec{{}, "include-ignored", {}, "Run ignored and not ignored tests", Flag, AtMostOnce},
    OptionSpec{{}, "ignored", {}, "Run only ignored tests", Flag, AtMostOnce},
    OptionSpec{{},
               "force-run-in-process",
               {},
               "Forces tests to run in-process when panic=abort",
               Flag,
               AtMostOnce},
    OptionSpec{
        {}, "exclude-should-panic", {}, "Excludes tests marked as should_panic", Flag, AtMostOnce},
    OptionSpec{{}, "test", {}, "Run tests and not benchmarks", Flag, AtMostOnce},
    OptionSpec{{}, "bench", {}, "Run benchmarks instead of tests", Flag, AtMostOnce},
    OptionSpec{{}, "list", {}, "List all tests and benchmarks", Flag, AtMostOnce},
    OptionSpec{
        {}, "fail-fast", {}, "Don't start new tests after the first failure", Flag, AtMostOnce},
    OptionSpec{'h', "help", {}, "Display this message", Flag, AtMostOnce},
    OptionSpec{
        {}, "logfile", "PATH", "Write logs to the specified file (deprecated)", Value, AtMostOnce},
    OptionSpec{{},
               "no-capture",
               {},
               "don't capture stdout/stderr of each task, allow printing directly",
               Flag,
               AtMostOnce},
    OptionSpec{{},
               "test-threads",
               "n_threads",
               "Number of threads used for running tests in parallel",
               Value,
               AtMostOnce},
    OptionSpec{{},
               "skip",
               "FILTER",
               "Skip tests whose names contain FILTER (this flag can be used multiple times)",
               Value,
               Repeatable},
    OptionSpec{'q',
               "quiet",
               {},
               "Display one character per test instead of one line. Alias to --format=terse",
               Flag,
               AtMostOnce},
    OptionSpec{{}, "exact", {}, "Exactly match filters rather than by substring", Flag, AtMostOnce},
    OptionSpec{{},
               "color",
               "auto|always|never",
               "Configure coloring of output:\n"
               "            auto   = colorize if stdout is a tty and tests are run on serially "
               "(default);\n"
               "            always = always colorize output;\n"
               "            never  = never colorize output;",
               Value,
               AtMostOnce},
    // Its hint and help are made from the report formats' table.
    OptionSpec{{}, kFormatOption, {}, {}, Value, AtMostOnce},
    OptionSpec{{}, "show-output", {}, "Show captured stdout of successful tests", Flag, AtMostOnce},
    OptionSpec{'Z',
               {},
               "unstable-options",
               "Enable flags reserved to the experimental channel:\n"
               "            unstable-options = Allow use of experimental features",
               Value,
               AtMostOnce},
    OptionSpec{{}, "report-time", {}, kReportTimeHelp, Flag, AtMostOnce},
    OptionSpec{{}, "ensure-time", {}, kEnsureTimeHelp, Flag, AtMostOnce},
    OptionSpec{{}, "shuffle", {}, "Run tests in random order", Flag, AtMostOnce},
    OptionSpec{{},
               "shuffle-seed",
               "SEED",
               "Run tests in random order; seed the random number generator with SEED",
               Value,
               AtMostOnce},
    // Unlisted alias of "no-capture".
    OptionSpec{{}, "nocapture", {}, "Deprecated, use `--no-capture`", Flag, AtMostOnce},
};

// "Configure formatting of output:" and a line per format, the names padded to one width.
std::string format_help() {
  std::size_t width = 0;
  for (const ReportFormatSpec& format : report_formats()) {
    width = std::max(width, format.name.size());
  }
  std::string help = "Configure formatting of output:";
  for (const ReportFormatSpec& format : report_formats()) {
    if (&format != &report_formats().front()) {
      help += ';';
    }
    help += "\n            ";
    help += format.name;
    help.append(width - format.name.size(), ' ');
    help += " = ";
    help += format.help;
  }
  return help;
}

} // namespace

std::span<const OptionSpec> runner_option_table() {
  static const std::string format_hint = joined_format_names("|", "|");
  static const std::string format_help_text = format_help();
  static const std::array table = [] {
    std::array options = kOptions;
    for (OptionSpec& option : options) {
      if (option.long_name == kFormatOption) {
        option.hint = format_hint;
        option.help = format_help_text;
      }
    }
    return options;
  }();
  return table;
}

std::span<const OptionSpec> listed_runner_options() {
  return runner_option_table().first(kOptions.size() - 1);
}

} // namespace vorn::runner
