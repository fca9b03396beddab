// The errors of the INI reader, one test per row of a table. This file is built into a static
// library of tests, which CMakeLists.txt links whole.
#include "ini.h"

#include <vorn/runner.h>

#include <cstddef>
#include <string_view>

using namespace vorn::runner;

struct BadInput {
  std::string_view name;
  std::string_view text;
  std::size_t line;
};
constexpr BadInput kBadInputs[] = {
    {"unterminated_section", "[server\n", 1},
    {"line_without_equals", "[s]\nkey\n", 2},
    {"empty_key", "\n\n = value\n", 3},
};

// Registers ini::rejects::unterminated_section, ini::rejects::line_without_equals, ...
VORN_TEST_TABLE("ini::rejects", kBadInputs, row) {
  try {
    (void)ini::parse(row.text);
    check(false, "the text was accepted");
  } catch (const ini::ParseError& error) {
    check_eq(error.line(), row.line);
  }
}
