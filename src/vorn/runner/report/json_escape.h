#pragma once

#include <string>
#include <string_view>

namespace vorn::runner {

// The text as the inside of a JSON string: control characters, U+007F, the double quote and
// the backslash escaped (short escapes where JSON has them, else "\u00xx" in lower case);
// everything else, "/" and non-ASCII included, copied.
std::string escape_json_text(std::string_view text);

// Appends the escaped form of `text` to `out`.
void append_json_escaped(std::string& out, std::string_view text);

} // namespace vorn::runner
