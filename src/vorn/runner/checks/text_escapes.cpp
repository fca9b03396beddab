/*
 * Turns raw bytes into printable text for quoted values. `append_escaped` consumes the text from
 * the front: a byte below 0x80 tries the short escapes, then the hex form, then stands as itself,
 * while a higher byte goes to the UTF-8 decoder, which decides how many bytes are taken at once.
 * `escape_of` can also be used alone for a single character.
 */
#include "vorn/runner/checks/text_escapes.h"

#include "vorn/runner/text/utf8.h"

namespace vorn::internal {

namespace {

void append_escaped_byte(std::string& escaped, unsigned char byte) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  escaped.append("\\x");
  escaped.push_back(kDigits[byte >> 4]);
  escaped.push_back(kDigits[byte & 0xf]);
}

bool is_control_byte(unsigned char byte) {
  return byte < 0x20 || byte == 0x7f;
}

} // namespace

std::string_view escape_of(char byte, char quote) {
  switch (byte) {
  case '\n':
    return "\\n";
  case '\r':
    return "\\r";
  case '\t':
    return "\\t";
  case '\\':
    return "\\\\";
  default:
    break;
  }
  // Without the '\0' test a NUL byte would match the "no quote" mark and come out as `\'`; it has
  // to reach the hex form, `\x00`.
  if (quote != '\0' && byte == quote) {
    return quote == '"' ? "\\\"" : "\\'";
  }
  return {};
}

void append_escaped(std::string& escaped, std::string_view text, char quote) {
  escaped.reserve(escaped.size() + text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.front());
    if (byte < 0x80) {
      const std::string_view escape = escape_of(text.front(), quote);
      if (!escape.empty()) {
        escaped.append(escape);
      } else if (is_control_byte(byte)) {
        append_escaped_byte(escaped, byte);
      } else {
        escaped.push_back(text.front());
      }
      text.remove_prefix(1);
      continue;
    }
    const runner::utf8::Decoded decoded = runner::utf8::decode_front(text);
    if (decoded.valid) {
      escaped.append(text.substr(0, decoded.length));
    } else {
      // Each byte of an ill-formed sequence gets its own escape, so a lone 0xFF becomes `\xff`.
      for (const char ill_formed : text.substr(0, decoded.length)) {
        append_escaped_byte(escaped, static_cast<unsigned char>(ill_formed));
      }
    }
    text.remove_prefix(decoded.length);
  }
}

} // namespace vorn::internal
