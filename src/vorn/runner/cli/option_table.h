#pragma once

#include "vorn/runner/cli/option_parser.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace vorn::runner {

// The runner's options, one per row of the table and in its order: the help order, which is
// also the order of the repetition check and of the experimental gate's checks.
enum class RunnerOption : std::uint8_t {
  IncludeIgnored,
  Ignored,
  ForceRunInProcess,
  ExcludeShouldPanic,
  Test,
  Bench,
  List,
  FailFast,
  Help,
  Logfile,
  NoCapture,
  TestThreads,
  Skip,
  Quiet,
  Exact,
  Color,
  Format,
  ShowOutput,
  UnstableOptions, // -Z, which gives the experimental permission
  ReportTime,
  EnsureTime,
  Shuffle,
  ShuffleSeed,
  NoCaptureAlias, // "nocapture"
};

inline constexpr std::size_t kRunnerOptionCount =
    static_cast<std::size_t>(RunnerOption::NoCaptureAlias) + 1;

// Whether an option is refused without the experimental permission.
enum class OptionGate : std::uint8_t { Open, Experimental };

enum class HelpListing : std::uint8_t { Listed, Hidden };

struct RunnerOptionRow {
  RunnerOption option;
  OptionSpec spec;
  OptionGate gate = OptionGate::Open;
  HelpListing listing = HelpListing::Listed;
};

// The table: the row at index i describes RunnerOption(i).
std::span<const RunnerOptionRow, kRunnerOptionCount> runner_option_rows();

const RunnerOptionRow& runner_option_row(RunnerOption option);

// The rows' option specs, in table order, as the scanner reads them.
std::span<const OptionSpec, kRunnerOptionCount> runner_option_table();

// The specs of the rows the help lists, in table order.
std::span<const OptionSpec> listed_runner_options();

} // namespace vorn::runner
