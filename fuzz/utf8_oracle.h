#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::runner::fuzz {

// The code point of `bytes` when they are exactly one well-formed UTF-8 character.
std::optional<char32_t> decode_exact(std::string_view bytes);

// The first character of `bytes` when it is well-formed, with its length.
struct DecodedCharacter {
  char32_t code_point;
  std::size_t length;
};
std::optional<DecodedCharacter> decode_first(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool is_well_formed_utf8(std::string_view bytes);

// The repair written from the definition: at an ill-formed position, the maximal subpart is the
// longest prefix that some well-formed character starts with (at least one byte), and it becomes
// one U+FFFD.
std::string repair_by_definition(std::string_view bytes);

// The UTF-8 bytes of one code point (no checks).
void append_utf8(std::string& out, char32_t code_point);

} // namespace vorn::runner::fuzz
