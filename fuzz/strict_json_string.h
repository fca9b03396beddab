#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::runner::fuzz {

// Decodes one JSON string token (the quotes included, nothing before or after it) into its
// UTF-8 text. Strict: raw control characters, ill-formed UTF-8, unknown escapes, short or
// non-hex "\u" escapes and unpaired surrogates are all rejected (nothing is returned).
std::optional<std::string> decode_json_string(std::string_view token);

} // namespace vorn::runner::fuzz
