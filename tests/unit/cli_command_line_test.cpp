/*
 * Drives parse_run_options from an argument list and environment variables to its outcome:
 * options, help shown, or an error text. The fixture first clears the runner's variables; parse()
 * then redirects standard output and error around the call, and describe() flattens the outcome
 * into text so that tables can compare every kind of result as a string. Environment and
 * descriptors belong to the whole process, so each change has to be undone before the next row or
 * test. Cases in which the parser ends the process run as death tests.
 */
#include "vorn/runner/cli/command_line.h"
#include "vorn/runner/cli/help_text.h"
#include "vorn/runner/cli/option_table.h"
#include "vorn/runner/process/environment_snapshot.h"

#include "environment_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

using vorn::runner::ColorChoice;
using vorn::runner::help_text;
using vorn::runner::HelpShown;
using vorn::runner::IgnoredSelection;
using vorn::runner::parse_run_options;
using vorn::runner::ParseOutcome;
using vorn::runner::RunOptions;

using vorn::runner::EnvironmentVariable;
using vorn::runner::testing::set_variable;
using vorn::runner::testing::unset_variable;

// SetUp and TearDown walk this list. A variable that the parser reads but that is absent here
// would reach the tests from the caller's shell, and a value set by one test could leak into the
// next.
constexpr EnvironmentVariable kVariables[] = {
    EnvironmentVariable::Experimental, EnvironmentVariable::NoCapture,
    EnvironmentVariable::Shuffle,      EnvironmentVariable::ShuffleSeed,
    EnvironmentVariable::UnitTime,     EnvironmentVariable::IntegrationTime,
    EnvironmentVariable::DocTime,      EnvironmentVariable::ThreadCount,
    EnvironmentVariable::TestFilter,   EnvironmentVariable::FailFast,
};

// Clears the runner's variables for each test and restores them afterwards.
class CommandLine : public testing::Test {
protected:
  // A variable that was not set gets no entry in the map, which is how TearDown tells unset from
  // empty.
  void SetUp() override {
    for (const EnvironmentVariable variable : kVariables) {
      if (const char* value = std::getenv(variable_name(variable))) {
        // The value is copied into a std::string before the variable is removed, because the
        // pointer from getenv need not stay valid once the environment changes.
        saved_[variable] = value;
      }
      unset_variable(variable);
    }
  }
  // Everything is removed first and only the saved values are put back, so a variable that a test
  // set but that did not exist before ends up unset again.
  void TearDown() override {
    for (const EnvironmentVariable variable : kVariables) {
      unset_variable(variable);
    }
    for (const auto& [variable, value] : saved_) {
      set_variable(variable, value.c_str());
    }
  }

private:
  // Holds only variables that existed before the test. An empty value is kept as an entry, since
  // set-but-empty differs from unset: an empty NoCapture turns capturing off.
  std::map<EnvironmentVariable, std::string> saved_;
};

// Sends one file descriptor into a temporary file while alive.
class CapturedDescriptor {
public:
  // The duplicate of the original target is taken in the initializer list, before the body points
  // fd at the temporary file. In the other order the original target would be lost and could not
  // be restored.
  explicit CapturedDescriptor(int fd) : fd_(fd), file_(std::tmpfile()), saved_(::dup(fd)) {
    ::dup2(::fileno(file_), fd_);
  }
  // Closing the file alone would leave fd_ pointing at it, since dup2 gave fd_ its own reference.
  // The original target therefore has to come back first.
  ~CapturedDescriptor() {
    release();
    std::fclose(file_);
  }
  // Ends the capture, so output written after the first call is no longer collected. The
  // redirected descriptor shares its file offset with file_, so the writes left it at the end, and
  // the rewind is needed to read from the start.
  std::string text() {
    release();
    std::string bytes;
    std::rewind(file_);
    char chunk[4096];
    // The loop ends when fread returns zero. Appending by count rather than as a C string keeps
    // any NUL bytes in the output.
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, file_)) {
      bytes.append(chunk, n);
    }
    return bytes;
  }

private:
  // Runs from both text() and the destructor. Setting saved_ to -1 makes the second run do
  // nothing; otherwise it would use a descriptor number that is already closed and may by then
  // belong to another file.
  void release() {
    if (saved_ >= 0) {
      ::dup2(saved_, fd_);
      ::close(saved_);
      saved_ = -1;
    }
  }
  int fd_;
  std::FILE* file_;
  // Duplicate of the original target, owned by this object until release() closes it; -1 once the
  // target is restored.
  int saved_;
};

// Opened in binary mode so that the comparison covers the exact bytes, line ends included. If the
// file cannot be opened the result is an empty string, which shows up as a mismatch instead of an
// exception.
std::string expected_help_file() {
  const auto path = std::filesystem::path(VORN_UNIT_TEST_DIR) / "data/cli/help.txt";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The quotes keep an absent value (none) apart from an empty one ("") and from the text "none".
std::string quoted(const std::optional<std::string>& text) {
  return text ? "\"" + *text + "\"" : "none";
}

// Every field of the options, one per line, for readable comparisons.
std::string describe(const RunOptions& o) {
  // The case tables compare this text and not the structs, so a new field of RunOptions has to be
  // printed here or a wrong value in it goes unnoticed by them.
  std::ostringstream out;
  // Quoting each item shows where it ends: one filter "a b" and two filters "a" and "b" give
  // different texts.
  const auto list = [&](const std::vector<std::string>& items) {
    std::string joined;
    for (const std::string& item : items) {
      joined += "\"" + item + "\" ";
    }
    return joined;
  };
  out << "list_only " << o.list_only << "\nname_filters " << list(o.name_filters)
      << "\nexact_match " << o.exact_match << "\nskip_filters " << list(o.skip_filters)
      << "\nignored_selection " << static_cast<int>(o.ignored_selection)
      << "\nexclude_expected_panics " << o.exclude_expected_panics << "\nrun_plain_tests "
      << o.run_plain_tests << "\nrun_benchmarks " << o.run_benchmarks << "\nlog_file "
      << quoted(o.log_file) << "\nno_capture " << o.no_capture << "\ncolor_choice "
      << static_cast<int>(o.color_choice) << "\nreport_format " << o.report_format
      << "\nshuffle_order " << o.shuffle_order << "\norder_seed "
      << (o.order_seed ? std::to_string(*o.order_seed) : "none") << "\nthread_count "
      << (o.thread_count ? std::to_string(*o.thread_count) : "none");
  // Absent limits print as none, so limits that are present with default values still differ from
  // no limits at all. A UnitTime of 100,100 appears as unit=100,100, warning time first.
  if (o.time_limits) {
    const auto& t = *o.time_limits;
    out << "\ntime_limits fail_on_critical=" << t.fail_on_critical
        << " unit=" << t.unit_test.warn_after.count() << "," << t.unit_test.critical_after.count()
        << " integration=" << t.integration_test.warn_after.count() << ","
        << t.integration_test.critical_after.count() << " doc=" << t.doc_test.warn_after.count()
        << "," << t.doc_test.critical_after.count();
  } else {
    out << "\ntime_limits none";
  }
  out << "\nstop_at_first_failure " << o.stop_at_first_failure << "\nshow_success_output "
      << o.entry_options.show_success_output;
  return out.str();
}

// The "error: " prefix keeps an error apart from the other two outcomes, even if its message were
// just "help".
std::string describe(const ParseOutcome& outcome) {
  if (const auto* options = std::get_if<RunOptions>(&outcome)) {
    return describe(*options);
  }
  if (std::holds_alternative<HelpShown>(outcome)) {
    return "help";
  }
  return "error: " + std::get<std::string>(outcome);
}

// The parser takes the first element as the program name, not as an argument. The list is passed
// by value, so the caller's row stays as written and can still be printed on failure.
std::vector<std::string> with_program(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "prog");
  return arguments;
}

// Parses with standard output and error captured; both are returned for checking.
struct Parsed {
  ParseOutcome outcome;
  std::string out;
  std::string err;
};
// The outcome is computed before either text is read, as the capture must span the whole call.
// Reading the texts also restores both descriptors, so a failing expectation in the caller prints
// to the real streams.
Parsed parse(const std::vector<std::string>& arguments) {
  CapturedDescriptor out(STDOUT_FILENO);
  CapturedDescriptor err(STDERR_FILENO);
  ParseOutcome outcome = parse_run_options(with_program(arguments));
  return {std::move(outcome), out.text(), err.text()};
}

using Variables = std::vector<std::pair<EnvironmentVariable, const char*>>;
// Half of what unstable options need: the command line must also carry -Z unstable-options. Rows
// with only one of the two expect an error.
const Variables kPermitted = {{EnvironmentVariable::Experimental, "1"}};

// The comparison is byte for byte, so a change of wording or spacing in the help needs the same
// change in the data file.
TEST_F(CommandLine, HelpTextMatchesTheExpectedFile) {
  EXPECT_EQ(help_text("vorn-gemm-e2e"), expected_help_file());
}

// Where a row stands in the table decides nothing about whether the help shows it.
TEST_F(CommandLine, HelpListsEveryOptionButTheHiddenOnes) {
  const std::string help = help_text("prog");
  for (const vorn::runner::RunnerOptionRow& row : vorn::runner::runner_option_rows()) {
    // The trailing space stops a name from matching a longer one: "--shuffle " is not found inside
    // "--shuffle-seed ". A row without a long name must have a short one, because it is
    // dereferenced here; its four leading spaces tie the match to the start of an item.
    const std::string item = row.spec.long_name.empty()
                                 ? "    -" + std::string(1, *row.spec.short_name) + " "
                                 : "--" + std::string(row.spec.long_name) + " ";
    // Compares two booleans, so the test fails both when a listed option is missing from the help
    // and when a hidden one appears in it.
    EXPECT_EQ(help.find(item) != std::string::npos,
              row.listing == vorn::runner::HelpListing::Listed)
        << item;
  }
}

// The rows with a bad color, an unknown format, zero threads or an ungated --shuffle show that a
// help request is answered before values and permissions are checked. In "-qh" the help flag sits
// inside a short group, and "--h" is the short name written with two dashes.
TEST_F(CommandLine, HelpIsWrittenToStandardOutputAlone) {
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{"-h"},
                                             {"--help"},
                                             {"--h"},
                                             {"--help", "--color=purple", "--format=xml"},
                                             {"-qh"},
                                             {"--test-threads=0", "-h", "--shuffle"}}) {
    const Parsed parsed = parse(arguments);
    EXPECT_EQ(describe(parsed.outcome), "help") << testing::PrintToString(arguments);
    EXPECT_EQ(parsed.out, help_text("prog"));
    EXPECT_EQ(parsed.err, "");
  }
}

// The outcome of each command line; `expected` changes the default options or is an error.
struct Case {
  std::vector<std::string> arguments;
  // The function receives default options and changes just the fields the row is about. The string
  // is the error message without the "error: " prefix, which check_cases adds.
  std::variant<std::function<void(RunOptions&)>, std::string> expected;
  // Set for this row only. Left out, the row runs with none of the runner's variables set.
  Variables variables = {};
};

// Variables are removed right after the parse, before anything is compared, so no row sees the
// environment of the one before it. Standard error is captured but not compared here, so a row
// that expects a warning needs a test of its own.
void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    for (const auto& [variable, value] : c.variables) {
      set_variable(variable, value);
    }
    const Parsed parsed = parse(c.arguments);
    for (const auto& [variable, value] : c.variables) {
      unset_variable(variable);
    }
    std::string expected;
    if (const auto* change = std::get_if<0>(&c.expected)) {
      // Starting from default options means that a field the row does not mention must have kept
      // its default, so unwanted side effects of an option fail as well.
      RunOptions options;
      (*change)(options);
      expected = describe(options);
    } else {
      expected = "error: " + std::get<1>(c.expected);
    }
    EXPECT_EQ(describe(parsed.outcome), expected) << testing::PrintToString(c.arguments);
    EXPECT_EQ(parsed.out, "") << testing::PrintToString(c.arguments);
  }
}

// Shared by the message for -Z itself and by those for gated options, so both change together if
// the wording changes.
const std::string kPhrase = "the experimental channel (set VORN_EXPERIMENTAL=1)";
// For example, gated("flag", "shuffle") gives: The "shuffle" flag is only accepted on the
// experimental channel (set VORN_EXPERIMENTAL=1) with -Z unstable-options.
std::string gated(std::string_view what, std::string_view name) {
  return "The \"" + std::string(name) + "\" " + std::string(what) + " is only accepted on " +
         kPhrase + " with -Z unstable-options";
}

// Pins which error wins when several apply. Scan errors beat even a help request; then come -Z,
// the gated options, the ignored conflict, the thread count, the color and last the format. The
// run of rows starting with --format=json removes the winning mistake each time to reveal the next
// one.
TEST_F(CommandLine, ReportsEachErrorInStepOrder) {
  // Messages name an option as typed for unknown names and unwanted values ("--h=1" reports h),
  // but by its main name for repeats ("-h -h" reports help). The seed and thread limit is 64 bits:
  // 18446744073709551616 is 2^64, one too large. "00" and "+0" parse as zero, so they get the zero
  // message and not the one for bad digits.
  check_cases({
      {{"--nope"}, "Unrecognized option: 'nope'"},
      {{"--help", "--nope"}, "Unrecognized option: 'nope'"},
      {{"-x"}, "Unrecognized option: 'x'"},
      {{"--logfile"}, "Argument to option 'logfile' missing"},
      {{"--test-threads"}, "Argument to option 'test-threads' missing"},
      {{"--list", "-Z"}, "Argument to option 'Z' missing"},
      {{"--list=1"}, "Option 'list' does not take an argument"},
      {{"--exact="}, "Option 'exact' does not take an argument"},
      {{"--h=1"}, "Option 'h' does not take an argument"},
      {{"-h", "-h"}, "Option 'help' given more than once"},
      {{"--help", "-h"}, "Option 'help' given more than once"},
      {{"-q", "--quiet"}, "Option 'quiet' given more than once"},
      {{"--nocapture", "--nocapture"}, "Option 'nocapture' given more than once"},
      {{"--list", "--list", "--skip", "a", "-q", "-q"}, "Option 'list' given more than once"},
      {{"-Z", "unstable-options"}, "the option `Z` is only accepted on " + kPhrase},
      {{"-Zunstable-options", "--shuffle"}, "the option `Z` is only accepted on " + kPhrase},
      {{"-Z", "unstable"}, "Unrecognized option to `Z`", kPermitted},
      {{"-Z", "unstable-options", "-Z", "unstable-options"},
       "Option 'Z' given more than once",
       kPermitted},
      {{"--force-run-in-process"}, gated("flag", "force-run-in-process")},
      {{"--exclude-should-panic"}, gated("flag", "exclude-should-panic")},
      {{"--fail-fast"}, gated("flag", "fail-fast")},
      {{"--report-time"}, gated("flag", "report-time")},
      {{"--ensure-time"}, gated("flag", "ensure-time")},
      {{"--shuffle"}, gated("flag", "shuffle")},
      {{"--shuffle-seed", "1"}, gated("option", "shuffle-seed")},
      // The permission variable alone permits nothing.
      {{"--shuffle"}, gated("flag", "shuffle"), kPermitted},
      // First failure wins, in step order.
      {{"--shuffle", "--ensure-time", "--report-time"}, gated("flag", "report-time")},
      {{"--shuffle-seed", "x", "--shuffle", "--fail-fast"}, gated("flag", "fail-fast")},
      {{"--shuffle-seed", "x", "--shuffle"}, gated("flag", "shuffle")},
      {{"--format=json", "--color=x", "--test-threads=0", "--ignored", "--include-ignored",
        "--shuffle-seed=x"},
       gated("option", "shuffle-seed")},
      {{"--format=json", "--color=x", "--test-threads=0", "--ignored", "--include-ignored"},
       "the options --include-ignored and --ignored are mutually exclusive"},
      {{"--format=json", "--color=x", "--test-threads=0"},
       "argument for --test-threads must not be 0"},
      {{"--format=json", "--color=x"},
       "argument for --color must be auto, always, or never (was x)"},
      {{"--format=json", "-q"}, gated("format", "json")},
      {{"-q", "--format", "junit"}, gated("format", "junit")},
      {{"--format=json"}, gated("format", "json"), kPermitted},
      // Value checks and integer texts.
      {{"-Zunstable-options", "--shuffle-seed", ""},
       "argument for --shuffle-seed must be a number (error: cannot parse integer from empty "
       "string)",
       kPermitted},
      {{"-Zunstable-options", "--shuffle-seed=-1"},
       "argument for --shuffle-seed must be a number (error: invalid digit found in string)",
       kPermitted},
      {{"-Zunstable-options", "--shuffle-seed=18446744073709551616"},
       "argument for --shuffle-seed must be a number (error: number too large to fit in target "
       "type)",
       kPermitted},
      {{"--test-threads=0"}, "argument for --test-threads must not be 0"},
      {{"--test-threads", "00"}, "argument for --test-threads must not be 0"},
      {{"--test-threads", "+0"}, "argument for --test-threads must not be 0"},
      {{"--test-threads="},
       "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty "
       "string)"},
      {{"--test-threads", "--list"},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", "+"},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads=18446744073709551616"},
       "argument for --test-threads must be a number > 0 (error: number too large to fit in "
       "target type)"},
      {{"--color", "Auto"}, "argument for --color must be auto, always, or never (was Auto)"},
      {{"--color="}, "argument for --color must be auto, always, or never (was )"},
      {{"--format= json"},
       "argument for --format must be pretty, terse, json or junit (was  json)"},
      {{"--format", "xml"}, "argument for --format must be pretty, terse, json or junit (was xml)"},
  });
}

TEST_F(CommandLine, FillsRunOptions) {
  using O = RunOptions;
  // An explicit --format overrides -q, so "-q --format pretty" leaves the default options. In
  // "-qZunstable-options" the group sets q, and Z takes the rest of the argument as its value.
  check_cases({
      {{}, [](O&) {}},
      {{"--list", "--exact", "a", "--skip", "x", "b", "--skip=y", "--show-output"},
       [](O& o) {
         o.list_only = true;
         o.exact_match = true;
         // Filters keep their typed order even with options between them: x is the value of
         // --skip, so b is again a free argument.
         o.name_filters = {"a", "b"};
         o.skip_filters = {"x", "y"};
         o.entry_options.show_success_output = true;
       }},
      {{"--", "--list", "-h"},
       [](O& o) {
         // After "--" option-like texts are filters, so -h here does not show the help.
         o.name_filters = {"--list", "-h"};
       }},
      {{"-", "--skip", "--"},
       [](O& o) {
         // A lone "-" is a free argument. The "--" is consumed as the value of --skip, so here it
         // does not end the options.
         o.name_filters = {"-"};
         o.skip_filters = {"--"};
       }},
      {{"--include-ignored"}, [](O& o) { o.ignored_selection = IgnoredSelection::Yes; }},
      {{"--ignored"}, [](O& o) { o.ignored_selection = IgnoredSelection::Only; }},
      {{"--bench"},
       [](O& o) {
         // --bench alone switches plain tests off; adding --test keeps them on. Plain tests run by
         // default, which is why --test alone changes nothing.
         o.run_benchmarks = true;
         o.run_plain_tests = false;
       }},
      {{"--bench", "--test"}, [](O& o) { o.run_benchmarks = true; }},
      {{"--test"}, [](O&) {}},
      {{"--nocapture", "--no-capture"}, [](O& o) { o.no_capture = true; }},
      {{"--nocapture"}, [](O& o) { o.no_capture = true; }},
      {{"--test-threads=+3", "--color", "never"},
       [](O& o) {
         o.thread_count = 3;
         o.color_choice = ColorChoice::Never;
       }},
      {{"--color=always"}, [](O& o) { o.color_choice = ColorChoice::Always; }},
      {{"-q"}, [](O& o) { o.report_format = "terse"; }},
      {{"--q"}, [](O& o) { o.report_format = "terse"; }},
      {{"-q", "--format", "pretty"}, [](O&) {}},
      {{"--format=terse"}, [](O& o) { o.report_format = "terse"; }},
      {{"--format=json", "-Z", "unstable-options"},
       [](O& o) { o.report_format = "json"; },
       kPermitted},
      {{"-qZunstable-options", "--format=junit"},
       [](O& o) { o.report_format = "junit"; },
       kPermitted},
      {{"-Zunstable-options", "--shuffle"}, [](O& o) { o.shuffle_order = true; }, kPermitted},
      {{"-Z", "unstable-options", "--shuffle"}, [](O& o) { o.shuffle_order = true; }, kPermitted},
      {{"-Z", "unstable-options", "--shuffle-seed", "18446744073709551615"},
       [](O& o) { o.order_seed = UINT64_MAX; },
       kPermitted},
      {{"-Zunstable-options", "--force-run-in-process", "--exclude-should-panic", "--fail-fast"},
       [](O& o) {
         // --force-run-in-process is in the row as well but leaves no mark on the described
         // options, so only the other two flags appear here.
         o.exclude_expected_panics = true;
         o.stop_at_first_failure = true;
       },
       kPermitted},
      {{"-Zunstable-options", "--report-time"},
       [](O& o) { o.time_limits = vorn::runner::TimeLimits{}; },
       kPermitted},
      {{"-Zunstable-options", "--ensure-time", "--report-time"},
       [](O& o) {
         // Either time option fills in the limits, and --ensure-time additionally makes a critical
         // overrun a failure. The permission variable is empty in this row: being set is enough.
         o.time_limits = vorn::runner::TimeLimits{};
         o.time_limits->fail_on_critical = true;
       },
       {{EnvironmentVariable::Experimental, ""}}},
  });
}

TEST_F(CommandLine, ReadsVariablesOnlyWhenAllowed) {
  using O = RunOptions;
  using enum EnvironmentVariable;
  // A variable that is not needed is not even parsed, so bad texts in it do no harm. NoCapture and
  // Shuffle count as on when set to anything but "0" in these rows, the empty string included.
  check_cases({
      {{}, [](O& o) { o.no_capture = true; }, {{NoCapture, ""}}},
      {{}, [](O&) {}, {{NoCapture, "0"}}},
      {{"--no-capture"}, [](O& o) { o.no_capture = true; }, {{NoCapture, "0"}}},
      // Shuffle, seed and time variables are ignored, however bad, unless allowed.
      {{}, [](O&) {}, {{Shuffle, "1"}, {ShuffleSeed, "bad"}, {UnitTime, "bad"}}},
      {{"-Zunstable-options"}, [](O&) {}, {{Experimental, "1"}, {Shuffle, "0"}, {UnitTime, "bad"}}},
      {{"-Zunstable-options"},
       [](O& o) {
         o.shuffle_order = true;
         // A leading plus sign is accepted, so "+42" reads as 42. In the next row the seed from
         // the command line wins, and the bad variable is left unread instead of ending the
         // process.
         o.order_seed = 42;
       },
       {{Experimental, "1"}, {Shuffle, ""}, {ShuffleSeed, "+42"}}},
      {{"-Zunstable-options", "--shuffle-seed=7"},
       [](O& o) { o.order_seed = 7; },
       {{Experimental, "1"}, {ShuffleSeed, "bad"}}},
      {{"-Zunstable-options", "--report-time"},
       [](O& o) {
         o.time_limits = vorn::runner::TimeLimits{};
         // The text "100,100" is the warning time followed by the critical time. Equal values are
         // accepted, and the integration and doc limits keep their defaults.
         o.time_limits->unit_test = {vorn::runner::Milliseconds(100),
                                     vorn::runner::Milliseconds(100)};
       },
       {{Experimental, "1"}, {UnitTime, "100,100"}}},
      // An invalid UTF-8 permission variable counts as unset.
      {{"-Zunstable-options"},
       "the option `Z` is only accepted on " + kPhrase,
       {{Experimental, "\xFF"}}},
  });
}

TEST_F(CommandLine, ReadsTheEngineVariables) {
  using O = RunOptions;
  using enum EnvironmentVariable;
  // The --list row expects no name filter although the variable is set: a listing ignores the
  // engine's filter. Unlike --fail-fast on the command line, the FailFast variable works without
  // -Z.
  check_cases({
      // The engine's filter is one more filter after those of the command line.
      {{}, [](O& o) { o.name_filters = {"words::"}; }, {{TestFilter, "words::"}}},
      {{"--exact", "a", "b"},
       [](O& o) {
         o.exact_match = true;
         o.name_filters = {"a", "b", "words::counts"};
       },
       {{TestFilter, "words::counts"}}},
      // Empty, or not UTF-8: no filter.
      {{}, [](O&) {}, {{TestFilter, ""}}},
      {{}, [](O&) {}, {{TestFilter, "\xFF"}}},
      {{"--list"}, [](O& o) { o.list_only = true; }, {{TestFilter, "words::"}}},
      // Fail-fast on the engine's request needs no permission; only "1" asks for it.
      {{}, [](O& o) { o.stop_at_first_failure = true; }, {{FailFast, "1"}}},
      {{}, [](O&) {}, {{FailFast, "0"}}},
      {{}, [](O&) {}, {{FailFast, "true"}}},
      {{}, [](O&) {}, {{FailFast, ""}}},
  });
}

TEST_F(CommandLine, WarnsAboutTheLogFileWithoutLineBreak) {
  const Parsed parsed = parse({"--logfile", "out.txt"});
  ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed.outcome));
  EXPECT_EQ(std::get<RunOptions>(parsed.outcome).log_file, "out.txt");
  // Comparing the whole text proves that no newline follows the warning.
  EXPECT_EQ(parsed.err, "warning: `--logfile` is deprecated");
  EXPECT_EQ(parsed.out, "");

  const Parsed empty_path = parse({"--logfile="});
  ASSERT_TRUE(std::holds_alternative<RunOptions>(empty_path.outcome));
  // The path is present but empty, which differs from no log file: an optional without a value
  // would not equal "".
  EXPECT_EQ(std::get<RunOptions>(empty_path.outcome).log_file, "");

  // An error after the scan means no warning.
  const Parsed failed = parse({"--logfile", "out.txt", "--color=x"});
  EXPECT_TRUE(std::holds_alternative<std::string>(failed.outcome));
  EXPECT_EQ(failed.err, "");
}

TEST_F(CommandLine, WarningWriteFailureIsIgnored) {
  // The duplicate has to be made before the close, or standard error could not be restored.
  // parse() is not used because its capture would give the parser a working descriptor again, and
  // the result is checked only after the restore so that a failure can be printed.
  const int saved = ::dup(STDERR_FILENO);
  ::close(STDERR_FILENO);
  const ParseOutcome outcome = parse_run_options(with_program({"--logfile", "x"}));
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  EXPECT_TRUE(std::holds_alternative<RunOptions>(outcome));
}

TEST_F(CommandLine, OnlyTheProgramNameOrNothing) {
  EXPECT_EQ(describe(parse_run_options(std::vector<std::string>{"prog"})), describe(RunOptions{}));
  // Even the program name may be missing; the empty list gives default options like a bare program
  // name does.
  EXPECT_EQ(describe(parse_run_options(std::vector<std::string>{})), describe(RunOptions{}));
}

using CommandLineDeathTest = CommandLine;

// The exit happens in the child process that EXPECT_EXIT starts, so the test program goes on.
// Permission must be granted in full, since otherwise the seed variable would not be read and the
// process would not end.
TEST_F(CommandLineDeathTest, BadSeedVariableEndsTheProcess) {
  set_variable(EnvironmentVariable::Experimental, "1");
  set_variable(EnvironmentVariable::ShuffleSeed, "x1");
  EXPECT_EXIT(parse_run_options(with_program({"-Zunstable-options"})), testing::ExitedWithCode(101),
              "VORN_TEST_SHUFFLE_SEED is `x1`, should be a number.");
}

TEST_F(CommandLineDeathTest, BadTimeVariableEndsTheProcess) {
  set_variable(EnvironmentVariable::Experimental, "1");
  // The warning time of 200 lies above the critical time of 100. The variable is read only because
  // --ensure-time is given as well.
  set_variable(EnvironmentVariable::IntegrationTime, "200,100");
  EXPECT_EXIT(parse_run_options(with_program({"-Zunstable-options", "--ensure-time"})),
              testing::ExitedWithCode(101),
              "Test execution warn time should be less or equal to the critical time");
}

TEST_F(CommandLineDeathTest, HelpWriteFailureEndsTheProcess) {
  // The close is part of the death test statement and so affects only the child; the parent keeps
  // its standard output.
  EXPECT_EXIT(
      {
        ::close(STDOUT_FILENO);
        (void)parse_run_options(with_program({"--help"}));
      },
      testing::ExitedWithCode(101), "failed to write the help text: Bad file descriptor");
}

} // namespace
