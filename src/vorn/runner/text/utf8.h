#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The one home of the UTF-8 rules: which lead bytes start a character, which continuation
// bytes may follow them (no overlong forms, no surrogates, nothing above U+10FFFF).
namespace vorn::runner::utf8 {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The sequence at the front of some bytes.
struct Decoded {
  // The character when `valid`, otherwise U+FFFD.
  char32_t code_point;
  // Bytes taken: the whole character when `valid`, otherwise the maximal ill-formed subpart
  // (a possible lead byte with the continuation bytes that may follow it), at least 1.
  std::size_t length;
  bool valid;
};

// Decodes the sequence that starts at `bytes[0]`; `bytes` must not be empty.
[[nodiscard]] Decoded decode_front(std::string_view bytes) noexcept;

// True when the bytes are well-formed UTF-8 text.
[[nodiscard]] bool is_valid(std::string_view bytes) noexcept;

// Appends the UTF-8 form of a Unicode scalar value.
void append_encoded(std::string& out, char32_t code_point);

} // namespace vorn::runner::utf8
