#pragma once

#include <string>
#include <string_view>

namespace vorn::runner {

// The bytes as UTF-8 text: each ill-formed sequence becomes one U+FFFD per maximal subpart
// (a lead byte with the valid continuation bytes that follow it), so a truncated character
// costs one replacement and a stray byte costs one too.
std::string repair_utf8(std::string_view bytes);

// Appends the repaired form of `bytes` to `out`.
void append_repaired_utf8(std::string& out, std::string_view bytes);

} // namespace vorn::runner
