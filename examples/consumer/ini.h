// The code under test: a reader of INI text (sections, `key = value` lines, comments).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ini {

class ParseError : public std::runtime_error {
public:
  ParseError(std::size_t line, const std::string& what)
      : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}
  std::size_t line() const { return line_; }

private:
  std::size_t line_;
};

// Keys before the first section header belong to the section "".
class Document {
public:
  std::optional<std::string> get(const std::string& section, const std::string& key) const;
  // The value as a decimal integer; throws std::invalid_argument when it is not one.
  int get_int(const std::string& section, const std::string& key) const;
  std::size_t section_count() const { return sections_.size(); }

  void set(const std::string& section, const std::string& key, std::string value);

private:
  std::map<std::string, std::map<std::string, std::string>> sections_;
};

Document parse(std::string_view text);

} // namespace ini
