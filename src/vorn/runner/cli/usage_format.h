#pragma once

#include "vorn/runner/cli/option_parser.h"

#include <span>
#include <string>
#include <string_view>

namespace vorn::runner {

// The usage text: the heading, an "Options:" line and one item per option of the table.
std::string format_usage(std::string_view heading, std::span<const OptionSpec> table);

} // namespace vorn::runner
