#pragma once

#include "vorn/runner/records/run_options.h"

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vorn::runner {

// The help was written to standard output; nothing is to be run.
struct HelpShown {};

// The settings of the run, the help mark, or an error text (printed by the caller after
// "error: ").
using ParseOutcome = std::variant<RunOptions, HelpShown, std::string>;

// Parses the process arguments, program name first. Writes only the help (standard output)
// and the log file deprecation warning (standard error). A bad seed or time-limit variable,
// or a failure to write the help, raises a failure report.
[[nodiscard]] ParseOutcome parse_run_options(std::span<const std::string> arguments);

// The phrase that names the channel on which experimental options are accepted.
inline constexpr std::string_view kExperimentalChannelPhrase =
    "the experimental channel (set VORN_EXPERIMENTAL=1)";

} // namespace vorn::runner
