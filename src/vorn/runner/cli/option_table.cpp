/*
 * Holds the description of each runner option and hands it out in three forms: full rows, bare
 * specs for the scanner, and the listed specs for the help. The constant rows are complete except
 * for --format, whose hint and help are made from the report formats on first use. The other two
 * forms are copied from the finished rows, so they have to go through `runner_option_rows` and not
 * read `kRows` directly. All results sit in function-local statics, which keeps the returned spans
 * and the string views inside them valid for the rest of the program.
 */
#include "vorn/runner/cli/option_table.h"

#include "vorn/runner/process/environment_snapshot.h"
#include "vorn/runner/report/report_formats.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::runner {

namespace {

// The time help texts name these variables.
static_assert(std::string_view(variable_name(EnvironmentVariable::UnitTime)) ==
              "VORN_TEST_TIME_UNIT");
// Renaming one of these variables stops the build until the literals in both help texts below are
// changed as well.
static_assert(std::string_view(variable_name(EnvironmentVariable::IntegrationTime)) ==
              "VORN_TEST_TIME_INTEGRATION");
static_assert(std::string_view(variable_name(EnvironmentVariable::DocTime)) ==
              "VORN_TEST_TIME_DOCTEST");

// The line breaks belong to the text and are kept short by hand; a new line needs its own `\n`,
// since adjacent literals are joined without a separator.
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

using enum ArgumentKind;
using enum Occurrence;
using enum OptionGate;
using enum HelpListing;

// Rows stand in the order of `RunnerOption`, since lookups use the enumeration value as the index.
// In a spec the fields are short name, long name, hint, help, kind and occurrence, with `{}` for
// one that is absent. Rows that end after the spec leave the gate and the listing at the defaults
// of `RunnerOptionRow`, so a new experimental option must name its gate explicitly.
constexpr std::array<RunnerOptionRow, kRunnerOptionCount> kRows{{
    {RunnerOption::IncludeIgnored,
     {{}, "include-ignored", {}, "Run ignored and not ignored tests", Flag, AtMostOnce}},
    {RunnerOption::Ignored, {{}, "ignored", {}, "Run only ignored tests", Flag, AtMostOnce}},
    {RunnerOption::ForceRunInProcess,
     {{},
      "force-run-in-process",
      {},
      "Forces tests to run in-process when panic=abort",
      Flag,
      AtMostOnce},
     Experimental},
    {RunnerOption::ExcludeShouldPanic,
     {{}, "exclude-should-panic", {}, "Excludes tests marked as should_panic", Flag, AtMostOnce},
     Experimental},
    {RunnerOption::Test, {{}, "test", {}, "Run tests and not benchmarks", Flag, AtMostOnce}},
    {RunnerOption::Bench, {{}, "bench", {}, "Run benchmarks instead of tests", Flag, AtMostOnce}},
    {RunnerOption::List, {{}, "list", {}, "List all tests and benchmarks", Flag, AtMostOnce}},
    {RunnerOption::FailFast,
     {{}, "fail-fast", {}, "Don't start new tests after the first failure", Flag, AtMostOnce},
     Experimental},
    {RunnerOption::Help, {'h', "help", {}, "Display this message", Flag, AtMostOnce}},
    {RunnerOption::Logfile,
     {{}, "logfile", "PATH", "Write logs to the specified file (deprecated)", Value, AtMostOnce}},
    {RunnerOption::NoCapture,
     {{},
      "no-capture",
      {},
      "don't capture stdout/stderr of each task, allow printing directly",
      Flag,
      AtMostOnce}},
    {RunnerOption::TestThreads,
     {{},
      "test-threads",
      "n_threads",
      "Number of threads used for running tests in parallel",
      Value,
      AtMostOnce}},
    {RunnerOption::Skip,
     {{},
      "skip",
      "FILTER",
      "Skip tests whose names contain FILTER (this flag can be used multiple times)",
      Value,
      Repeatable}},
    {RunnerOption::Quiet,
     {'q',
      "quiet",
      {},
      "Display one character per test instead of one line. Alias to --format=terse",
      Flag,
      AtMostOnce}},
    {RunnerOption::Exact,
     {{}, "exact", {}, "Exactly match filters rather than by substring", Flag, AtMostOnce}},
    {RunnerOption::Color,
     {{},
      "color",
      "auto|always|never",
      "Configure coloring of output:\n"
      "            auto   = colorize if stdout is a tty and tests are run on serially "
      "(default);\n"
      "            always = always colorize output;\n"
      "            never  = never colorize output;",
      Value,
      AtMostOnce}},
    // Its hint and help are made from the report formats' table.
    {RunnerOption::Format, {{}, "format", {}, {}, Value, AtMostOnce}},
    {RunnerOption::ShowOutput,
     {{}, "show-output", {}, "Show captured stdout of successful tests", Flag, AtMostOnce}},
    {RunnerOption::UnstableOptions,
     {'Z',
      {},
      "unstable-options",
      "Enable flags reserved to the experimental channel:\n"
      "            unstable-options = Allow use of experimental features",
      Value,
      AtMostOnce}},
    {RunnerOption::ReportTime,
     {{}, "report-time", {}, kReportTimeHelp, Flag, AtMostOnce},
     Experimental},
    {RunnerOption::EnsureTime,
     {{}, "ensure-time", {}, kEnsureTimeHelp, Flag, AtMostOnce},
     Experimental},
    {RunnerOption::Shuffle,
     {{}, "shuffle", {}, "Run tests in random order", Flag, AtMostOnce},
     Experimental},
    {RunnerOption::ShuffleSeed,
     {{},
      "shuffle-seed",
      "SEED",
      "Run tests in random order; seed the random number generator with SEED",
      Value,
      AtMostOnce},
     Experimental},
    {RunnerOption::NoCaptureAlias,
     {{}, "nocapture", {}, "Deprecated, use `--no-capture`", Flag, AtMostOnce},
     Open,
     Hidden},
}};

// A row left out, or out of place, would make a lookup read another option.
constexpr bool rows_follow_the_enumeration() {
  for (std::size_t index = 0; index < kRows.size(); ++index) {
    // For example, without the row for `Ignored` the one for `ForceRunInProcess` would move to
    // place 1, where `Ignored` is expected, and the check would fail at compile time.
    if (kRows[index].option != static_cast<RunnerOption>(index)) {
      return false;
    }
  }
  return true;
}
static_assert(rows_follow_the_enumeration(), "row i of the table describes RunnerOption(i)");

// "Configure formatting of output:" and a line per format, the names padded to one width.
std::string format_help() {
  // A first pass finds the longest name, since the padding of the first line already depends on
  // it. With names of 4 and 6 characters the shorter one gets two spaces, and the " = " signs line
  // up.
  std::size_t width = 0;
  for (const ReportFormatSpec& format : report_formats()) {
    width = std::max(width, format.name.size());
  }
  std::string help = "Configure formatting of output:";
  for (const ReportFormatSpec& format : report_formats()) {
    // Recognises the first format by its address, so the loop must go by reference; a copy would
    // never match and the list would begin with a ';'. Writing the separator in front of each
    // later line leaves none after the last.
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

std::span<const RunnerOptionRow, kRunnerOptionCount> runner_option_rows() {
  // Static and declared before `rows`, because the specs hold only views: these two strings have
  // to exist before the rows are completed and to live as long as they do. With '|' as both
  // separators, three formats read `a|b|c`.
  static const std::string format_hint = joined_format_names("|", "|");
  static const std::string format_help_text = format_help();
  static const std::array rows = [] {
    // `kRows` is constexpr, so the text made at run time goes into a copy, once, on the first
    // call.
    std::array completed = kRows;
    // Indexing by the enumeration value is sound because the static_assert above has checked the
    // order of the rows.
    OptionSpec& format = completed[static_cast<std::size_t>(RunnerOption::Format)].spec;
    format.hint = format_hint;
    format.help = format_help_text;
    return completed;
  }();
  return rows;
}

const RunnerOptionRow& runner_option_row(RunnerOption option) {
  return runner_option_rows()[static_cast<std::size_t>(option)];
}

// Keeps every row, hidden ones too, in the order of `RunnerOption`, so that one index serves for
// this table and for the rows. A scan's result refers to its table, which the static storage here
// keeps alive.
std::span<const OptionSpec, kRunnerOptionCount> runner_option_table() {
  static const std::array specs = [] {
    std::array<OptionSpec, kRunnerOptionCount> collected;
    // Only the views are copied; the hint and help of --format still point at the strings held in
    // `runner_option_rows`.
    std::ranges::transform(runner_option_rows(), collected.begin(),
                           [](const RunnerOptionRow& row) { return row.spec; });
    return collected;
  }();
  return specs;
}

// For display only: as hidden rows are dropped, places in this list need not match `RunnerOption`
// and must not be used for lookups.
std::span<const OptionSpec> listed_runner_options() {
  static const std::vector<OptionSpec> listed = [] {
    std::vector<OptionSpec> collected;
    for (const RunnerOptionRow& row : runner_option_rows()) {
      if (row.listing == HelpListing::Listed) {
        collected.push_back(row.spec);
      }
    }
    return collected;
  }();
  return listed;
}

} // namespace vorn::runner
