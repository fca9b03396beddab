#pragma once

#include <string>
#include <string_view>

namespace vorn::internal {

// Appends `text` as the value texts show it: `\n`, `\r`, `\t` and `\\` escaped, other control
// characters and bytes that are not UTF-8 as `\xHH`, valid UTF-8 as it is; `quote` is escaped
// too (`\"`, `\'`), unless it is '\0'.
void append_escaped(std::string& escaped, std::string_view text, char quote);

// The escape of a byte of ASCII that is not shown as itself, or nothing for one that is.
std::string_view escape_of(char byte, char quote);

} // namespace vorn::internal
