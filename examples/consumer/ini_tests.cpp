// The tests of the INI reader: `example_tests --help` shows the options, `--list` the tests.
#include "ini.h"

#include <vorn/runner.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

using namespace vorn::runner;

VORN_TEST("ini::empty_text_has_no_sections") {
  check_eq(ini::parse("").section_count(), 0u);
}

VORN_TEST("ini::keys_before_any_section_belong_to_the_unnamed_one") {
  check_eq(ini::parse("name = vorn\n").get("", "name").value_or("<missing>"), "vorn");
}

// A fixture is plain C++: a struct built in the body.
struct TwoSections {
  // The initializer runs for each object, so every test that builds one parses its own document.
  // Both sections use the key `port`, which shows that equal keys stay apart.
  ini::Document document = ini::parse("[server]\nport = 8080\n[client]\nport = 80\n");
};

VORN_TEST("ini::reads_keys_of_sections") {
  const TwoSections fixture;
  check_eq(fixture.document.section_count(), 2u);
  check_eq(fixture.document.get_int("server", "port"), 8080);
  check_eq(fixture.document.get_int("client", "port"), 80);
}

// Blanks go from inside the brackets, around the key (a tab included) and around the value; the
// one within "a value" stays.
VORN_TEST("ini::trims_blanks_around_names_and_values") {
  check_eq(ini::parse("[ s ]\n  key\t=  a value  \n").get("s", "key").value_or(""), "a value");
}

VORN_TEST("ini::skips_comments_and_blank_lines") {
  const ini::Document document = ini::parse("; comment\n\n# another\nkey = 1\n");
  check_eq(document.get_int("", "key"), 1);
}

// Document::set assigns to the existing entry, so the second value overwrites the first.
VORN_TEST("ini::a_later_value_replaces_an_earlier_one") {
  check_eq(ini::parse("k = 1\nk = 2\n").get_int("", "k"), 2);
}

// The section exists here, so the lookup fails at the key and not at the section.
VORN_TEST("ini::a_missing_key_has_no_value") {
  check(!ini::parse("[s]\nk = 1\n").get("s", "other").has_value(), "no value for `other`");
}

VORN_TEST("ini::get_int_rejects_text") {
  print_out("captured: shown only when the test fails or with --show-output\n");
  // Parsing accepts the text; the exception comes from get_int. A ParseError would not match, as
  // it derives from std::runtime_error.
  check_throws<std::invalid_argument>([] { ini::parse("k = many").get_int("", "k"); });
}

VORN_TEST("ini::parses_on_any_thread") {
  std::thread reader([] { check_eq(ini::parse("k = 3").get_int("", "k"), 3); });
  // The thread must be joined before `reader` is destroyed, or the program terminates.
  reader.join();
}

// One test per type that holds the text: `string`, `string_view` and the name given to the last.
VORN_TEST_TYPED("ini::parses_text_held_as",
                (std::string, std::string_view, NamedType<"c_string", const char*>), Text) {
  // parse takes a std::string_view, to which each of the three types converts implicitly.
  const Text text = "[s]\nk = 1\n";
  check_eq(ini::parse(text).get_int("s", "k"), 1);
}

// Only a ';' at the start of a line begins a comment, so the value read is "2 ; a comment after
// the value". The check fails with "2" on the right, as the expected message says.
VORN_TEST("ini::a_known_bug", should_panic("right: \"2\"")) {
  check_eq(ini::parse("k = 2 ; a comment after the value").get("", "k").value_or(""), "2");
}

// Keys run from key0 to key99999, each holding its own number, so looking up the last one shows
// that the whole text was read.
VORN_TEST("ini::reads_a_large_file", ignore("takes a while")) {
  std::string text;
  for (int index = 0; index < 100'000; ++index) {
    text += "key" + std::to_string(index) + " = " + std::to_string(index) + "\n";
  }
  check_eq(ini::parse(text).get_int("", "key99999"), 99999);
}
