#include "vorn/runner/report/xml_escape.h"

#include <cstddef>

namespace vorn::runner {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_forbidden_control(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// The length of the forbidden character at `at` (1 or 3 bytes), or 0.
std::size_t forbidden_length(std::string_view text, std::size_t at) {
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

} // namespace

namespace {

// Copies `text`, writing each character XML 1.0 forbids as visible text and each character for
// which `reference_of` gives a reference as that reference; unchanged stretches in one piece.
template <class ReferenceOf>
std::string escape_for_xml(std::string_view text, ReferenceOf reference_of) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view reference = reference_of(text[i]);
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

} // namespace

std::string replace_xml_forbidden(std::string_view text) {
  return escape_for_xml(text, [](char) { return std::string_view(); });
}

std::string escape_xml_attribute(std::string_view text) {
  return escape_for_xml(text, [](char c) -> std::string_view {
    switch (c) {
    case '&':
      return "&#x26;";
    case '<':
      return "&#x3C;";
    case '"':
      return "&#x22;";
    case '\n':
      return "&#xA;";
    default:
      return {};
    }
  });
}

namespace {
constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";
} // namespace

void append_cdata_body(std::string& out, std::string_view text) {
  // Consecutive line feeds share one section break ("]]>&#xA;&#xA;<![CDATA["): only the empty
  // sections made here are dropped, never text of the output that looks like a section opener.
  bool opened_by_line_feed = false;
  std::size_t copied = 0;
  const auto copy_pending = [&](std::size_t end) { out.append(text.substr(copied, end - copied)); };
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\n') {
      copy_pending(i);
      if (opened_by_line_feed && copied == i) {
        out.resize(out.size() - kCdataOpen.size());
        out += "&#xA;";
      } else {
        out += "]]>&#xA;";
      }
      out += kCdataOpen;
      opened_by_line_feed = true;
      copied = ++i;
      continue;
    }
    std::string_view replacement;
    std::size_t length = 0;
    if (text.substr(i, 3) == kCdataClose) {
      replacement = "]]]]><![CDATA[>";
      length = 3;
    } else if (text.substr(i, 2) == "<?") {
      replacement = "<]]><![CDATA[?";
      length = 2;
    }
    if (length != 0) {
      copy_pending(i);
      out += replacement;
    } else if (const std::size_t forbidden = forbidden_length(text, i); forbidden != 0) {
      copy_pending(i);
      append_forbidden(out, text, i, forbidden);
      length = forbidden;
    } else {
      ++i;
      opened_by_line_feed = false;
      continue;
    }
    opened_by_line_feed = false;
    i += length;
    copied = i;
  }
  copy_pending(text.size());
}

std::size_t cdata_safe_split(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) {
    return text.size();
  }
  const auto is_safe = [&](std::size_t cut) {
    const auto next = static_cast<unsigned char>(text[cut]);
    const char last = text[cut - 1];
    return (next & 0xC0) != 0x80 && last != '\n' && last != ']' && last != '<';
  };
  for (std::size_t cut = limit; cut > 0; --cut) {
    if (is_safe(cut)) {
      return cut;
    }
  }
  // A run of such bytes longer than the limit: the piece ends where the run does, not with the
  // whole text.
  for (std::size_t cut = limit + 1; cut < text.size(); ++cut) {
    if (is_safe(cut)) {
      return cut;
    }
  }
  return text.size();
}

std::string wrap_cdata(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 32);
  out += kCdataOpen;
  append_cdata_body(out, text);
  out += kCdataClose;
  return out;
}

} // namespace vorn::runner
