// The tests of a small piece of code, run by the runner: `example_tests --help` shows the options.
#include <vorn/runner.h>
#include <vorn/runner/registration.h>

#include <map>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace vorn::runner;

// The code under test: a word counter.
std::map<std::string, int> count_words(const std::string& text) {
  std::map<std::string, int> counts;
  std::string word;
  // The added blank ends the last word, so nothing has to be stored after the loop. Only ' '
  // separates words; a tab or newline becomes part of one.
  for (const char c : text + ' ') {
    if (c == ' ') {
      // Leading or repeated blanks leave the word empty here; without this test they would be
      // counted as a word "".
      if (!word.empty()) {
        ++counts[word];
      }
      word.clear();
    } else {
      word += c;
    }
  }
  return counts;
}

// Digits followed by other text are accepted: "12abc" gives 12.
int parse_count(const std::string& text) {
  return std::stoi(text); // throws std::invalid_argument for text without digits
}

TestOutcome counts_repeated_words() {
  const auto counts = count_words("to be or not to be");
  // The four distinct words are to, be, or, not; "to" and "be" occur twice, the others once.
  check_eq(counts.size(), 4u);
  check_eq(counts.at("to"), 2, "the word `to`");
  check_lt(counts.at("or"), counts.at("be"));
  return {};
}

TestOutcome ignores_extra_blanks() {
  print_out("captured: shown only when the test fails or with --show-output\n");
  check(count_words("  a   b ").size() == 2, "two words");
  return {};
}

TestOutcome rejects_text_without_digits() {
  check_throws<std::invalid_argument>([] { parse_count("many"); });
  return {};
}

// The join keeps the helper's output within the test's run, and a std::thread destroyed while
// still joinable would terminate the program.
TestOutcome output_of_threads_is_captured() {
  std::thread helper([] { print_out("from a thread the test started\n"); });
  helper.join();
  return {};
}

// The count is 2, so the comparison with 3 fails. The table entry expects "left: 2", so the
// counted value must stay the first argument.
TestOutcome fails_on_purpose() {
  check_eq(count_words("a a").at("a"), 3); // passes only because it is expected to fail
  return {};
}

TestOutcome too_slow_for_every_run() {
  // The text is one word of a million characters, so the map ends with a single entry.
  check_gt(count_words(std::string(1'000'000, 'x')).size(), 0u);
  return {};
}

constexpr TestEntry kTests[] = {
    test_case("words::counts_repeated_words", counts_repeated_words),
    test_case("words::ignores_extra_blanks", ignores_extra_blanks),
    test_case("words::rejects_text_without_digits", rejects_text_without_digits),
    test_case("words::output_of_threads_is_captured", output_of_threads_is_captured),
    test_case("words::fails_on_purpose", fails_on_purpose).should_panic("left: 2"),
    test_case("words::too_slow_for_every_run", too_slow_for_every_run).ignore("takes a while"),
};

} // namespace

int main() {
  runner_main(kTests);
}
