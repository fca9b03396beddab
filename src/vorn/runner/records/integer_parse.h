#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

namespace vorn::runner {

enum class IntegerError : std::uint8_t { Empty, InvalidDigit, TooLarge };

// The one integer rule of the runner: not empty, not a lone sign, one optional leading "+",
// decimal digits only, and the value must not exceed `max`.
[[nodiscard]] std::expected<std::uint64_t, IntegerError>
parse_integer(std::string_view text, std::uint64_t max = UINT64_MAX);

// The message the command line shows for an integer error.
std::string_view integer_error_text(IntegerError error);

} // namespace vorn::runner
