/*
 * Builds the help output from a usage line, the list of options and a fixed explanation. The
 * option texts come from the option table, so a new listed option appears without a change here.
 * The explanation is written by hand and speaks of --test-threads, --shuffle, --shuffle-seed,
 * --no-capture, --ignored and --include-ignored, so a change in how these behave has to be carried
 * over into it.
 */
#include "vorn/runner/cli/help_text.h"

#include "vorn/runner/cli/command_line.h"
#include "vorn/runner/cli/option_table.h"
#include "vorn/runner/cli/usage_format.h"

namespace vorn::runner {

namespace {

// The markers are the registration builders of runner/records/registration.h.
constexpr std::string_view kExplanation =
    R"(The FILTER string is tested against the name of all tests, and only those
tests whose names contain the filter are run. Multiple filter strings may
be passed, which will run all tests matching any of the filters.

By default, all tests are run in parallel. This can be altered with the
--test-threads flag when running tests (set it to 1).

By default, the tests are run in alphabetical order. Use --shuffle to run
the tests in random order. Pass the generated "shuffle seed" to
--shuffle-seed to run the tests in the same order again. Note that
--shuffle and --shuffle-seed do not affect whether the tests are run in
parallel.

All tests have their standard output and standard error captured by default.
This can be overridden with the --no-capture flag to a value other than "0".
Logging is not captured by default.

Test Attributes:

    `test_case`    - Indicates that a function is a test to be run. This
                     function takes no arguments.
    `bench_case`   - Indicates that a function is a benchmark to be run.
                     This function takes one argument (the benchmark handle).
    `should_panic` - This function (also marked with `test_case`) will pass
                     only if the code raises a failure report (an assertion
                     failure or an explicit failure). A message may be given
                     that the failure text must contain: `should_panic("foo")`.
    `ignore`       - When applied to a function which is already marked as a
                     test, the runner will ignore these tests during normal
                     test runs. Running with --ignored or --include-ignored
                     will run these tests.
)";

} // namespace

std::string help_text(std::string_view program_name) {
  std::string heading = "Usage: ";
  heading += program_name;
  heading += " [OPTIONS] [FILTERS...]";
  // Takes only the options marked as listed; the hidden alias `nocapture` is still accepted on the
  // command line but does not appear here.
  std::string text = format_usage(heading, listed_runner_options());
  // The explanation's raw string starts directly with its first word, so the gap has to be added
  // here. It ends in a newline, and so the whole output does too.
  text += "\n\n";
  text += kExplanation;
  return text;
}

} // namespace vorn::runner
