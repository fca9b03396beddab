/*
 * Decodes, checks and encodes UTF-8. A table of rules keyed by the lead byte settles the length
 * and the allowed second byte, which is enough to exclude every ill-formed range, so later bytes
 * need only the plain continuation test. Validation runs on the same decoder, so the two cannot
 * disagree.
 */
#include "vorn/runner/text/utf8.h"

#include <cstdint>

namespace vorn::runner::utf8 {
namespace {

// What a lead byte announces: the character's length and the range its second byte must fall
// in (narrower than 80..BF where the full range would allow an overlong form, a surrogate or a
// value above U+10FFFF).
struct LeadRule {
  std::size_t length; // 0 for a byte that cannot start a character
  std::uint8_t second_low;
  std::uint8_t second_high;
  // Selects the payload bits of the lead byte, leaving out its length marker.
  std::uint8_t value_mask;
};

constexpr LeadRule lead_rule(std::uint8_t lead) noexcept {
  if (lead < 0x80) {
    return {1, 0, 0, 0x7F};
  }
  // 80..BF are continuation bytes, and C0 and C1 could only begin overlong forms of ASCII.
  if (lead < 0xC2) {
    return {0, 0, 0, 0};
  }
  if (lead < 0xE0) {
    return {2, 0x80, 0xBF, 0x1F};
  }
  if (lead == 0xE0) {
    return {3, 0xA0, 0xBF, 0x0F};
  }
  if (lead == 0xED) { // no surrogates
    return {3, 0x80, 0x9F, 0x0F};
  }
  // Covers E1..EF without ED, so the special cases for E0 and ED must be tested before it.
  if (lead < 0xF0) {
    return {3, 0x80, 0xBF, 0x0F};
  }
  if (lead == 0xF0) {
    return {4, 0x90, 0xBF, 0x07};
  }
  if (lead < 0xF4) {
    return {4, 0x80, 0xBF, 0x07};
  }
  if (lead == 0xF4) { // nothing above U+10FFFF
    return {4, 0x80, 0x8F, 0x07};
  }
  return {0, 0, 0, 0};
}

constexpr bool is_continuation(std::uint8_t byte) noexcept {
  return (byte & 0xC0) == 0x80;
}

} // namespace

Decoded decode_front(std::string_view bytes) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const LeadRule rule = lead_rule(byte(0));
  if (rule.length == 0) {
    return {kReplacementCharacter, 1, false};
  }
  char32_t value = byte(0) & rule.value_mask;
  if (rule.length == 1) {
    return {value, 1, true};
  }
  if (bytes.size() < 2 || byte(1) < rule.second_low || byte(1) > rule.second_high) {
    // Takes only the lead byte, so the rejected second byte is examined next as a possible start
    // of its own.
    return {kReplacementCharacter, 1, false};
  }
  value = (value << 6) | (byte(1) & 0x3F);
  // For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC. If byte `i` is missing or wrong, the
  // `i` bytes before it form the ill-formed part: F0 9F 98 41 gives length 3, and 41 is left for
  // the next call.
  for (std::size_t i = 2; i < rule.length; ++i) {
    if (i >= bytes.size() || !is_continuation(byte(i))) {
      return {kReplacementCharacter, i, false};
    }
    value = (value << 6) | (byte(i) & 0x3F);
  }
  return {value, rule.length, true};
}

bool is_valid(std::string_view bytes) noexcept {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // ASCII bytes skip the decoder as a shortcut; the result would be the same.
    if (static_cast<std::uint8_t>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const Decoded decoded = decode_front(bytes.substr(at));
    if (!decoded.valid) {
      return false;
    }
    at += decoded.length;
  }
  return true;
}

// Each branch puts the top bits in the lead byte and six bits in each following one: 0xE9 gives C3
// A9. The value is not checked, so the caller must pass a scalar value.
void append_encoded(std::string& out, char32_t code_point) {
  const auto c = static_cast<std::uint32_t>(code_point);
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

} // namespace vorn::runner::utf8
