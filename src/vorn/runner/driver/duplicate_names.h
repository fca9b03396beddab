#pragma once

#include "vorn/runner/records/test_entry_parts.h"

#include <optional>
#include <span>
#include <string>

namespace vorn::runner {

// The error line (ending in a newline) for the first name, in name order, that two entries
// share, naming both source positions; none when every name is unique.
[[nodiscard]] std::optional<std::string> duplicate_name_error(std::span<const TestEntry> entries);

} // namespace vorn::runner
