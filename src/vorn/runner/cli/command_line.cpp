/*
 * Turns the process arguments and the runner's environment variables into `RunOptions`, a help
 * mark or an error text. The arguments are first scanned as a whole; help is answered next, and
 * only then are the values read. `options_from` settles the experimental permission first, then
 * fills one `RunOptions` through three readers for order, selection and output. Each reader
 * returns an error text or nothing, and the first error ends the parse, so the order of the calls
 * decides which of several mistakes the user sees.
 */
#include "vorn/runner/cli/command_line.h"

#include "vorn/runner/capture/failure.h"
#include "vorn/runner/cli/help_text.h"
#include "vorn/runner/cli/option_parser.h"
#include "vorn/runner/cli/option_table.h"
#include "vorn/runner/cli/runner_arguments.h"
#include "vorn/runner/process/environment_snapshot.h"
#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/process/stdout_lock.h"
#include "vorn/runner/records/environment.h"
#include "vorn/runner/records/integer_parse.h"
#include "vorn/runner/report/report_formats.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

namespace vorn::runner {

namespace {

// Ties the wording to the real variable name: renaming the variable without changing the phrase
// stops the build.
static_assert(kExperimentalChannelPhrase.find(std::string_view(
                  variable_name(EnvironmentVariable::Experimental))) != std::string_view::npos,
              "the channel phrase names the permission variable");

std::string gated_option_error(const OptionSpec& option) {
  // For --fail-fast the text begins `The "fail-fast" flag`, for --shuffle-seed, which takes a
  // value, `The "shuffle-seed" option`.
  const std::string_view noun = option.kind == ArgumentKind::Flag ? "flag" : "option";
  return "The \"" + option.main_name() + "\" " + std::string(noun) + " is only accepted on " +
         std::string(kExperimentalChannelPhrase) + " with -Z unstable-options";
}

std::string gated_format_error(std::string_view format) {
  return "The \"" + std::string(format) + "\" format is only accepted on " +
         std::string(kExperimentalChannelPhrase) + " with -Z unstable-options";
}

void write_help(std::string_view program_name) {
  const std::string text = help_text(program_name);
  if (const WriteResult written = write_all_locked(STDOUT_FILENO, text); !written) {
    raise_failure("failed to write the help text: " + describe_os_error(written.error()));
  }
}

// Whether "-Z unstable-options" is given and allowed; the error text otherwise.
std::expected<bool, std::string> experimental_permission(const RunnerArguments& parsed) {
  const std::optional<std::string> value = parsed.value(RunnerOption::UnstableOptions);
  if (!value) {
    return false;
  }
  // The variable is checked before the value, so `-Z other` without the variable gets the channel
  // error and not "Unrecognized option".
  if (!environment_value(EnvironmentVariable::Experimental)) {
    return std::unexpected("the option `Z` is only accepted on " +
                           std::string(kExperimentalChannelPhrase));
  }
  if (*value != "unstable-options") {
    return std::unexpected(std::string("Unrecognized option to `Z`"));
  }
  return true;
}

// Has three outcomes: an error text, no seed, or a seed. An inner nullopt is a success that leaves
// the seed unchosen, so callers must test the outer value first.
std::expected<std::optional<std::uint64_t>, std::string>
order_seed_option(const RunnerArguments& parsed, bool permitted) {
  const std::optional<std::string> value = parsed.value(RunnerOption::ShuffleSeed);
  if (!value) {
    // The option wins over the variable, which is read only with the permission; without it the
    // variable is ignored silently, while the option itself has already been refused as gated.
    return permitted ? read_shuffle_seed_variable() : std::nullopt;
  }
  const auto seed = parse_integer(*value);
  if (!seed) {
    return std::unexpected("argument for --shuffle-seed must be a number (error: " +
                           std::string(integer_error_text(seed.error())) + ")");
  }
  return *seed;
}

std::expected<std::optional<std::size_t>, std::string>
thread_count_option(const RunnerArguments& parsed) {
  const std::optional<std::string> value = parsed.value(RunnerOption::TestThreads);
  if (!value) {
    return std::nullopt;
  }
  // The bound SIZE_MAX makes the cast at the end lossless also where size_t is narrower than 64
  // bits.
  const auto count = parse_integer(*value, SIZE_MAX);
  // Zero is a well-formed number, so it has no parse error to quote and gets a text of its own:
  // "8" gives 8, "0" this error, "abc" the one below.
  if (count && *count == 0) {
    return std::unexpected(std::string("argument for --test-threads must not be 0"));
  }
  if (!count) {
    return std::unexpected("argument for --test-threads must be a number > 0 (error: " +
                           std::string(integer_error_text(count.error())) + ")");
  }
  return static_cast<std::size_t>(*count);
}

std::expected<ColorChoice, std::string> color_option(const RunnerArguments& parsed) {
  const std::optional<std::string> value = parsed.value(RunnerOption::Color);
  if (!value || *value == "auto") {
    return ColorChoice::Auto;
  }
  if (*value == "always") {
    return ColorChoice::Always;
  }
  if (*value == "never") {
    return ColorChoice::Never;
  }
  return std::unexpected("argument for --color must be auto, always, or never (was " + *value +
                         ")");
}

// The view returned points at a literal or into the format table, never into the local `value`,
// which is gone after the return.
std::expected<std::string_view, std::string> format_option(const RunnerArguments& parsed,
                                                           bool permitted) {
  const std::optional<std::string> value = parsed.value(RunnerOption::Format);
  if (!value) {
    // --quiet counts only when --format is absent; given together, --format wins and no conflict
    // is reported. With neither, the first row of the format table is the default, so the order of
    // that table matters.
    return parsed.present(RunnerOption::Quiet) ? "terse" : report_formats().front().name;
  }
  const ReportFormatSpec* format = find_report_format(*value);
  if (format == nullptr) {
    return std::unexpected("argument for --format must be " + joined_format_names(", ", " or ") +
                           " (was " + *value + ")");
  }
  // An unknown name has been refused above, so this error is given only for formats that exist.
  if (format->gated && !permitted) {
    return std::unexpected(gated_format_error(*value));
  }
  return format->name;
}

// A gated option given without the experimental permission.
std::optional<std::string> gated_option_given(const RunnerArguments& parsed) {
  // Walks the table and not the command line, so the option named is the first in table order:
  // `--shuffle --fail-fast` reports "fail-fast".
  for (const RunnerOptionRow& row : runner_option_rows()) {
    if (row.gate == OptionGate::Experimental && parsed.present(row.option)) {
      return gated_option_error(row.spec);
    }
  }
  return std::nullopt;
}

// What runs in which order: fail-fast, time limits, shuffling and its seed.
std::optional<std::string> read_order_options(const RunnerArguments& parsed, bool permitted,
                                              RunOptions& options) {
  // --force-run-in-process is accepted and changes nothing: where a test runs is
  // VORN_TEST_ISOLATION's choice.
  options.exclude_expected_panics = parsed.present(RunnerOption::ExcludeShouldPanic);
  // The engine's request needs no experimental channel: the command line it builds is not ours.
  options.stop_at_first_failure =
      parsed.present(RunnerOption::FailFast) || read_fail_fast_variable();

  const bool ensure_time = parsed.present(RunnerOption::EnsureTime);
  // The limits are read only when one of the two options asks for them, so a malformed time
  // variable does not disturb an ordinary run here. --ensure-time is enough alone; --report-time
  // need not be added.
  if (ensure_time || parsed.present(RunnerOption::ReportTime)) {
    options.time_limits = read_time_limits(ensure_time);
  }

  // Shuffling and its seed are stored separately: `--shuffle-seed 7` alone sets `order_seed` and
  // leaves `shuffle_order` as the flag and the variable have it.
  options.shuffle_order =
      parsed.present(RunnerOption::Shuffle) || (permitted && read_shuffle_variable());
  auto seed = order_seed_option(parsed, permitted);
  if (!seed) {
    return std::move(seed.error());
  }
  options.order_seed = *seed;
  return std::nullopt;
}

// Which tests: names, skips, kinds, ignored ones, the engine's filter and its JUnit file.
std::optional<std::string> read_selection_options(const RunnerArguments& parsed,
                                                  RunOptions& options) {
  options.exact_match = parsed.present(RunnerOption::Exact);
  options.list_only = parsed.present(RunnerOption::List);
  options.skip_filters = parsed.values(RunnerOption::Skip);
  options.run_benchmarks = parsed.present(RunnerOption::Bench);
  // Neither flag or --test alone runs the plain tests, --bench alone only the benchmarks, and both
  // flags together run both kinds.
  options.run_plain_tests = !options.run_benchmarks || parsed.present(RunnerOption::Test);

  options.log_file = parsed.value(RunnerOption::Logfile);

  const bool include_ignored = parsed.present(RunnerOption::IncludeIgnored);
  const bool only_ignored = parsed.present(RunnerOption::Ignored);
  if (include_ignored && only_ignored) {
    return std::string("the options --include-ignored and --ignored are mutually exclusive");
  }
  // The check above has ruled out both flags at once, so the order of these two tests does not
  // matter.
  options.ignored_selection = include_ignored ? IgnoredSelection::Yes
                              : only_ignored  ? IgnoredSelection::Only
                                              : IgnoredSelection::No;

  // Copied before the engine's filter is added, so the filters typed by the user come first.
  options.name_filters = parsed.free_arguments();
  // The engine's filter is one more name filter; listings ignore it, as they ignore the shard
  // variables, so that discovering the tests always finds all of them.
  if (!options.list_only) {
    if (std::optional<std::string> engine_filter = read_test_filter_variable()) {
      options.name_filters.push_back(std::move(*engine_filter));
    }
    options.junit_output_file = read_junit_output_file_variable();
  }
  return std::nullopt;
}

// How the run is shown and spread: capture, threads, colour, format, outputs of passing tests.
std::optional<std::string> read_output_options(const RunnerArguments& parsed, bool permitted,
                                               RunOptions& options) {
  // Either spelling of the flag settles the matter without reading the variable, so the variable
  // can turn capture off but cannot undo the flag.
  options.no_capture =
      parsed.present(RunnerOption::NoCaptureAlias) || parsed.present(RunnerOption::NoCapture)
          ? true
          : read_no_capture_variable();

  auto thread_count = thread_count_option(parsed);
  if (!thread_count) {
    // Threads, colour and format are read in this order, so with a bad value for each only the
    // thread error is shown.
    return std::move(thread_count.error());
  }
  options.thread_count = *thread_count;

  auto color = color_option(parsed);
  if (!color) {
    return std::move(color.error());
  }
  options.color_choice = *color;

  auto format = format_option(parsed, permitted);
  if (!format) {
    return std::move(format.error());
  }
  options.report_format = *format;

  options.entry_options.show_success_output = parsed.present(RunnerOption::ShowOutput);
  return std::nullopt;
}

// The options in the order their errors take precedence.
ParseOutcome options_from(const RunnerArguments& parsed) {
  const auto permission = experimental_permission(parsed);
  if (!permission) {
    return permission.error();
  }
  const bool permitted = *permission;
  // Has to come before the readers below: they take the values of gated options without checking
  // the permission again.
  if (!permitted) {
    if (std::optional<std::string> error = gated_option_given(parsed)) {
      return std::move(*error);
    }
  }

  RunOptions options;
  if (std::optional<std::string> error = read_order_options(parsed, permitted, options)) {
    return std::move(*error);
  }
  if (std::optional<std::string> error = read_selection_options(parsed, options)) {
    return std::move(*error);
  }
  if (std::optional<std::string> error = read_output_options(parsed, permitted, options)) {
    return std::move(*error);
  }

  // Comes after the last check, so that a refused command line shows its error without this
  // warning.
  if (options.log_file) {
    // The warning is advisory; a failure to write it must not stop the run.
    static_cast<void>(write_all(STDERR_FILENO, "warning: `--logfile` is deprecated"));
  }
  return options;
}

} // namespace

ParseOutcome parse_run_options(std::span<const std::string> arguments) {
  // An empty argument list is accepted: the program name is then empty, and `subspan(1)` is
  // avoided, since it is undefined on an empty span.
  const std::string_view program_name =
      arguments.empty() ? std::string_view() : std::string_view(arguments.front());
  const std::span<const std::string> rest = arguments.empty() ? arguments : arguments.subspan(1);

  auto parsed = scan_runner_arguments(rest);
  if (!parsed) {
    return parsed.error().message();
  }
  // Help wins over bad values but not over a failed scan: `--help --color=blue` shows the help,
  // while `--help --unknown` reports the unknown option.
  if (parsed->present(RunnerOption::Help)) {
    write_help(program_name);
    return HelpShown{};
  }
  return options_from(*parsed);
}

} // namespace vorn::runner
