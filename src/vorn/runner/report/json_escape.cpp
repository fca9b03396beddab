/*
 * Escapes text for use inside a JSON string, without adding the surrounding quotes.
 */
#include "vorn/runner/report/json_escape.h"

#include <cstddef>

namespace vorn::runner {
namespace {

// Taking the byte as unsigned matters: bytes of 0x80 and above must not compare as below 0x20, so
// multi-byte UTF-8 passes through whole.
bool needs_escape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || c == 0x7F;
}

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
  case '\b':
    out += "\\b";
    return;
  case '\t':
    out += "\\t";
    return;
  case '\n':
    out += "\\n";
    return;
  case '\f':
    out += "\\f";
    return;
  case '\r':
    out += "\\r";
    return;
  case '"':
    out += "\\\"";
    return;
  case '\\':
    out += "\\\\";
    return;
  default:
    break;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  out.append(escape, sizeof escape);
}

} // namespace

// Copies unescaped runs in one go. For a"b the quote at index 1 flushes "a", adds the escape and
// sets `copied` to 2; the final append adds "b".
void append_json_escaped(std::string& out, std::string_view text) {
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (needs_escape(c)) {
      out.append(text.substr(copied, i - copied));
      append_escape(out, c);
      copied = i + 1;
    }
  }
  out.append(text.substr(copied));
}

std::string escape_json_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  append_json_escaped(out, text);
  return out;
}

} // namespace vorn::runner
