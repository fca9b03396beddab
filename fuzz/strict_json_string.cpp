/*
 * Walks a quoted token once from left to right, copying plain characters and turning escapes into
 * UTF-8. Every failure returns nothing at once, so a caller never sees partial text. decode_first
 * reads the raw characters, and append_utf8 writes those given by number.
 */
#include "strict_json_string.h"

#include "utf8_oracle.h"

namespace vorn::runner::fuzz {
namespace {

// Takes exactly four digits of either case and leaves `at` to the caller to advance: "00e9" gives
// 14 * 16 + 9 = 0xE9.
std::optional<char32_t> hex_quad(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) {
    return std::nullopt;
  }
  char32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

} // namespace

std::optional<std::string> decode_json_string(std::string_view token) {
  if (token.size() < 2 || token.front() != '"') {
    return std::nullopt;
  }
  std::string out;
  std::size_t at = 1;
  while (true) {
    if (at >= token.size()) {
      return std::nullopt; // no closing quote
    }
    const auto byte = static_cast<unsigned char>(token[at]);
    if (byte == '"') {
      // The closing quote must be the last byte, so "a"b fails here.
      return at + 1 == token.size() ? std::optional(out) : std::nullopt;
    }
    if (byte < 0x20) {
      return std::nullopt;
    }
    if (byte != '\\') {
      const auto character = decode_first(token.substr(at));
      if (!character) {
        return std::nullopt;
      }
      out.append(token.substr(at, character->length));
      at += character->length;
      continue;
    }
    if (at + 1 >= token.size()) {
      return std::nullopt;
    }
    const char escape = token[at + 1];
    // `at` is now past the backslash and its letter. Single-letter escapes continue the outer
    // loop; only 'u' breaks out to the code below, with `at` on its first digit.
    at += 2;
    switch (escape) {
    case '"':
      out.push_back('"');
      continue;
    case '\\':
      out.push_back('\\');
      continue;
    case '/':
      out.push_back('/');
      continue;
    case 'b':
      out.push_back('\b');
      continue;
    case 'f':
      out.push_back('\f');
      continue;
    case 'n':
      out.push_back('\n');
      continue;
    case 'r':
      out.push_back('\r');
      continue;
    case 't':
      out.push_back('\t');
      continue;
    case 'u':
      break;
    default:
      return std::nullopt;
    }
    const auto unit = hex_quad(token, at);
    if (!unit) {
      return std::nullopt;
    }
    at += 4;
    char32_t code_point = *unit;
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
      return std::nullopt; // a low surrogate without its high half
    }
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      if (token.substr(at, 2) != "\\u") {
        return std::nullopt;
      }
      const auto low = hex_quad(token, at + 2);
      if (!low || *low < 0xDC00 || *low > 0xDFFF) {
        return std::nullopt;
      }
      at += 6;
      // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
    }
    append_utf8(out, code_point);
  }
}

} // namespace vorn::runner::fuzz
