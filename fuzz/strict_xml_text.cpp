/*
 * Reads XML text back from an attribute value or element content, and spells out forbidden
 * characters in plain text. Both readers move one index through the input, passing references to
 * read_reference and other characters to read_raw_character, and return nothing at the first
 * error. A raw line feed is an error to both, while one written as a reference is kept.
 * is_xml_character is the single rule that the readers and the replacement share.
 */
#include "strict_xml_text.h"

#include "utf8_oracle.h"

#include <cstdio>

namespace vorn::runner::fuzz {
namespace {

// Reads the reference that starts at `text[at]` ('&'); advances `at` past its ';'.
std::optional<char32_t> read_reference(std::string_view text, std::size_t& at) {
  const std::size_t end = text.find(';', at);
  if (end == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view body = text.substr(at + 1, end - at - 1);
  // `at` moves before the body is judged, so it has changed even when the reference is then
  // refused; both callers stop in that case.
  at = end + 1;
  constexpr std::pair<std::string_view, char32_t> kNamed[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [name, value] : kNamed) {
    if (body == name) {
      return value;
    }
  }
  if (body.size() < 2 || body[0] != '#') {
    return std::nullopt;
  }
  const bool hex = body[1] == 'x';
  const std::string_view digits = body.substr(hex ? 2 : 1);
  // Eight digits keep the value within 32 bits even in hex, so the sum below cannot wrap around.
  // Leading zeros count towards the limit.
  if (digits.empty() || digits.size() > 8) {
    return std::nullopt;
  }
  char32_t value = 0;
  for (const char c : digits) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + digit;
  }
  // A reference cannot bring in a forbidden character either: "&#0;" is refused, "&#x41;" gives
  // 'A'.
  if (!is_xml_character(value)) {
    return std::nullopt;
  }
  return value;
}

// Reads one raw character at `at` into `out`, advancing; false when it is not an XML character.
bool read_raw_character(std::string_view text, std::size_t& at, std::string& out) {
  const auto character = decode_first(text.substr(at));
  if (!character || !is_xml_character(character->code_point)) {
    return false;
  }
  out.append(text.substr(at, character->length));
  at += character->length;
  return true;
}

} // namespace

bool is_xml_character(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

std::optional<std::string> read_attribute_value(std::string_view value) {
  std::string out;
  std::size_t at = 0;
  while (at < value.size()) {
    const char c = value[at];
    // A raw quote would end the attribute, and XML allows no raw '<' inside one.
    if (c == '<' || c == '"' || c == '\n') {
      return std::nullopt;
    }
    if (c == '&') {
      const auto referenced = read_reference(value, at);
      if (!referenced) {
        return std::nullopt;
      }
      // Added without the whitespace step below: "&#9;" stays a tab, while a raw tab becomes a
      // space.
      append_utf8(out, *referenced);
      continue;
    }
    if (c == '\t' || c == '\r') {
      out.push_back(' ');
      ++at;
      continue;
    }
    if (!read_raw_character(value, at, out)) {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string> read_element_content(std::string_view content) {
  constexpr std::string_view kOpen = "<![CDATA[";
  constexpr std::string_view kClose = "]]>";
  std::string out;
  std::size_t at = 0;
  while (at < content.size()) {
    const char c = content[at];
    if (c == '\n') {
      return std::nullopt;
    }
    if (c == '\r') {
      out.push_back('\n');
      ++at;
      continue;
    }
    // This must come before the '<' test further down, which would otherwise refuse every section.
    if (content.substr(at, kOpen.size()) == kOpen) {
      const std::size_t end = content.find(kClose, at + kOpen.size());
      if (end == std::string_view::npos) {
        return std::nullopt;
      }
      // Inside a section '&' and '<' are plain text, so references are not resolved. The loop
      // stops exactly at `end`: the ']' there is ASCII, so no well-formed character can run across
      // it.
      for (at += kOpen.size(); at < end;) {
        if (content[at] == '\n') {
          return std::nullopt;
        }
        if (content[at] == '\r') {
          out.push_back('\n');
          ++at;
        } else if (!read_raw_character(content, at, out)) {
          return std::nullopt;
        }
      }
      at = end + kClose.size();
      continue;
    }
    // Outside a section "]]>" is not allowed as raw text, but "]]&gt;" passes and reads as the
    // same three characters.
    if (c == '<' || content.substr(at, kClose.size()) == kClose) {
      return std::nullopt;
    }
    if (c == '&') {
      const auto referenced = read_reference(content, at);
      if (!referenced) {
        return std::nullopt;
      }
      append_utf8(out, *referenced);
      continue;
    }
    if (!read_raw_character(content, at, out)) {
      return std::nullopt;
    }
  }
  return out;
}

std::string replace_forbidden_by_definition(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const auto character = decode_first(text);
    if (!character) {
      return out; // not UTF-8: the caller's precondition is broken
    }
    if (is_xml_character(character->code_point)) {
      out.append(text.substr(0, character->length));
    } else {
      char visible[8];
      // U+0001 becomes "#x01" and U+FFFE becomes "#xFFFE". No character above U+FFFF is forbidden,
      // so four digits are enough and the longest text, with its final NUL, takes seven of the
      // eight bytes.
      std::snprintf(visible, sizeof visible, character->code_point <= 0xFF ? "#x%02X" : "#x%04X",
                    static_cast<unsigned>(character->code_point));
      out.append(visible);
    }
    text.remove_prefix(character->length);
  }
  return out;
}

} // namespace vorn::runner::fuzz
