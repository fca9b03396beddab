#pragma once

#include <string>
#include <string_view>

namespace vorn::runner {

// The whole help output for the given program name.
std::string help_text(std::string_view program_name);

} // namespace vorn::runner
