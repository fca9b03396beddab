// The same kind of tests declared in one line each; the provided main (vorn::main) runs them
// together with those of the library in table_tests.cpp.
#include <vorn/runner.h>

#include <stdexcept>
#include <string>

namespace {

using namespace vorn::runner;

int parse_count(const std::string& text) {
  return std::stoi(text);
}

VORN_TEST("declared::parses_a_count") {
  check_eq(parse_count("42"), 42);
}

VORN_TEST("declared::rejects_words") {
  check_throws<std::invalid_argument>([] { parse_count("many"); });
}

VORN_TEST("declared::fails_on_purpose", should_panic("left: 2")) {
  check_eq(parse_count("2"), 3);
}

VORN_TEST("declared::slow", ignore("takes a while")) {
  check_eq(std::string(1'000'000, 'x').size(), 1'000'000u);
}

} // namespace
