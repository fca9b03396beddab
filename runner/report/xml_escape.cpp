/*
 * Turns UTF-8 text into strings that an XML report can hold, as an attribute value or as CDATA.
 * replace_xml_forbidden and escape_xml_attribute walk the input once: when something must be
 * replaced, the unchanged run from `copied` to `i` goes out in one append, and the tail follows
 * after the loop. wrap_cdata instead makes passes over whole strings, starting from the result of
 * replace_xml_forbidden.
 */
#include "runner/report/xml_escape.h"

#include <cstddef>

namespace vorn::runner {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_forbidden_control(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// The length of the forbidden character at `at` (1 or 3 bytes), or 0.
std::size_t forbidden_length(std::string_view text, std::size_t at) {
  // Where char is signed, 0xEF would compare as a negative number without the cast, and the test
  // for the three-byte characters would not match.
  const auto c = static_cast<unsigned char>(text[at]);
  if (is_forbidden_control(c)) {
    return 1;
  }
  // U+FFFE and U+FFFF: EF BF BE, EF BF BF.
  if (c == 0xEF && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xBF &&
      (static_cast<unsigned char>(text[at + 2]) & 0xFE) == 0xBE) {
    return 3;
  }
  return 0;
}

void append_forbidden(std::string& out, std::string_view text, std::size_t at, std::size_t length) {
  out += "#x";
  if (length == 1) {
    const auto c = static_cast<unsigned char>(text[at]);
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  } else {
    out += static_cast<unsigned char>(text[at + 2]) == 0xBE ? "FFFE" : "FFFF";
  }
}

// The search goes on behind each match in the input, so `to` may contain `from`, as it does for
// "]]>". `from` must not be empty: `copied` would stand still and the loop would not end.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t found = text.find(from); found != std::string_view::npos;
       found = text.find(from, copied)) {
    out.append(text.substr(copied, found - copied));
    out.append(to);
    copied = found + from.size();
  }
  out.append(text.substr(copied));
  return out;
}

} // namespace

std::string replace_xml_forbidden(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = forbidden_length(text, i);
    if (length == 0) {
      ++i;
      continue;
    }
    out.append(text.substr(copied, i - copied));
    append_forbidden(out, text, i, length);
    i += length;
    copied = i;
  }
  out.append(text.substr(copied));
  return out;
}

std::string escape_xml_attribute(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::string_view reference;
    switch (text[i]) {
    case '&':
      reference = "&#x26;";
      break;
    case '<':
      reference = "&#x3C;";
      break;
    case '"':
      reference = "&#x22;";
      break;
    case '\n':
      reference = "&#xA;";
      break;
    default:
      break;
    }
    if (!reference.empty()) {
      out.append(text.substr(copied, i - copied));
      out.append(reference);
      copied = ++i;
      continue;
    }
    const std::size_t length = forbidden_length(text, i);
    if (length == 0) {
      ++i;
      continue;
    }
    out.append(text.substr(copied, i - copied));
    append_forbidden(out, text, i, length);
    i += length;
    copied = i;
  }
  out.append(text.substr(copied));
  return out;
}

std::string wrap_cdata(std::string_view text) {
  // Each step works on the result of the one before, as the order matters for the output.
  std::string sections = replace_xml_forbidden(text);
  // Has to come before the two steps below, whose inserted "]]>" would otherwise be split as well.
  // "a]]>b" ends one section with "a]]" and begins the next with ">b".
  sections = replace_all(sections, "]]>", "]]]]><![CDATA[>");
  sections = replace_all(sections, "<?", "<]]><![CDATA[?");
  sections = replace_all(sections, "\n", "]]>&#xA;<![CDATA[");
  // Two line feeds in a row leave an empty section between their references; with it gone,
  // "a\n\nb" ends as "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>".
  sections = replace_all(sections, "<![CDATA[]]>", "");
  return "<![CDATA[" + sections + "]]>";
}

} // namespace vorn::runner
