/*
 * Reads INI text into a map from section to key to value, and looks values up in it. parse walks
 * the text line by line and stores each pair through Document::set. Values stay strings until
 * get_int converts them, so a bad number surfaces at lookup, while a malformed line stops parse
 * with a ParseError carrying its one-based number.
 */
#include "ini.h"

#include <charconv>

namespace ini {

namespace {
std::string_view trim(std::string_view text) {
  // Including '\r' lets lines ending in "\r\n" parse like those ending in "\n".
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}
} // namespace

std::optional<std::string> Document::get(const std::string& section, const std::string& key) const {
  const auto found_section = sections_.find(section);
  if (found_section == sections_.end()) {
    return std::nullopt;
  }
  const auto found = found_section->second.find(key);
  return found == found_section->second.end() ? std::nullopt : std::optional(found->second);
}

int Document::get_int(const std::string& section, const std::string& key) const {
  // A missing section or key becomes empty text and so throws below, just as a non-number does.
  const std::string text = get(section, key).value_or("");
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Comparing `end` with the end of the text rejects trailing characters: "12x" converts to 12 but
  // stops early.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw std::invalid_argument("not an integer: " + text);
  }
  return value;
}

void Document::set(const std::string& section, const std::string& key, std::string value) {
  // Sections come into being here, so a header without keys adds nothing to section_count.
  sections_[section][key] = std::move(value);
}

Document parse(std::string_view text) {
  Document document;
  std::string section;
  std::size_t number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    // The last line may lack a newline; npos + 1 would wrap to 0 and repeat the same text forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (line.empty() || line.front() == ';' || line.front() == '#') {
      continue;
    }
    if (line.front() == '[') {
      if (line.back() != ']') {
        throw ParseError(number, "unterminated section header");
      }
      // A lone "[" has already failed the test above, so the line has at least two characters and
      // the length cannot underflow.
      section = std::string(trim(line.substr(1, line.size() - 2)));
      continue;
    }
    // The first '=' splits the line, so `k = a=b` stores "a=b".
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      throw ParseError(number, "expected `key = value`");
    }
    const std::string_view key = trim(line.substr(0, equals));
    if (key.empty()) {
      throw ParseError(number, "empty key");
    }
    document.set(section, std::string(key), std::string(trim(line.substr(equals + 1))));
  }
  return document;
}

} // namespace ini
