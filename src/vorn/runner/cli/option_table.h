#pragma once

#include "vorn/runner/cli/option_parser.h"

#include <span>

namespace vorn::runner {

// The runner's options in help order, followed by the unlisted "nocapture" alias. The order is
// also the order of the repetition check.
std::span<const OptionSpec> runner_option_table();

// The options the help lists: the table without the unlisted alias.
std::span<const OptionSpec> listed_runner_options();

} // namespace vorn::runner
