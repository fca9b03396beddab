// The checks, tested with the runner itself: each failure's text is read with failure_text_of,
// the helper that users who write their own checks have too. Run by the provided main.
#include <vorn/runner.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

using namespace vorn::runner;

namespace {

std::string text_of(std::optional<std::string> failure) {
  return failure.value_or("<no failure>");
}

// A matcher of one's own, as the docs show it: any value type, its own words.
struct IsEmptyRangeMatcher {
  template <class Value> bool matches(const Value&) const { return false; }
  std::string describe() const { return "is an empty range"; }
};
IsEmptyRangeMatcher is_empty_range() {
  return {};
}

} // namespace

VORN_TEST("checks::expect_reports_and_goes_on") {
  int reached = 0;
  const std::optional<std::string> failure = failure_text_of([&] {
    expect_eq(1, 2);
    ++reached;
    expect(false, "second");
    ++reached;
  });
  check_eq(reached, 2);
  check_eq(text_of(failure), "assertion `left == right` failed\n  left: 1\n right: 2");
}

VORN_TEST("checks::each_expect_reads_as_its_check") {
  struct Pair {
    std::optional<std::string> fatal;
    std::optional<std::string> non_fatal;
  };
  const Pair pairs[] = {
      {failure_text_of([] { check(false); }), failure_text_of([] { expect(false); })},
      {failure_text_of([] { check(false, "why"); }), failure_text_of([] { expect(false, "why"); })},
      {failure_text_of([] { check_eq(1, 2, "m"); }), failure_text_of([] { expect_eq(1, 2, "m"); })},
      {failure_text_of([] { check_ne(1, 1); }), failure_text_of([] { expect_ne(1, 1); })},
      {failure_text_of([] { check_lt(2, 1); }), failure_text_of([] { expect_lt(2, 1); })},
      {failure_text_of([] { check_le(2, 1); }), failure_text_of([] { expect_le(2, 1); })},
      {failure_text_of([] { check_gt(1, 1); }), failure_text_of([] { expect_gt(1, 1); })},
      {failure_text_of([] { check_ge(1, 2); }), failure_text_of([] { expect_ge(1, 2); })},
      {failure_text_of([] { check_eq(std::string("a\nb"), "a\nc"); }),
       failure_text_of([] { expect_eq(std::string("a\nb"), "a\nc"); })},
      {failure_text_of([] { check_near(1.0, 2.0, 0.5); }),
       failure_text_of([] { expect_near(1.0, 2.0, 0.5); })},
      {failure_text_of([] { check_that(1, is_empty_range(), "m"); }),
       failure_text_of([] { expect_that(1, is_empty_range(), "m"); })},
  };
  for (const Pair& pair : pairs) {
    check(pair.fatal.has_value());
    expect_eq(text_of(pair.non_fatal), text_of(pair.fatal));
  }
}

// failure_text_of collects on its own thread only: a failure on a thread the body starts counts
// against the test, as every failure of a thread the test started does.
VORN_TEST("checks::expect_on_another_thread_fails_the_test", should_panic("left: 3")) {
  const auto failure = failure_text_of([] { std::thread([] { expect_eq(3, 4); }).join(); });
  check(!failure.has_value());
}

// A test that records several failures is judged by the first.
VORN_TEST("checks::judged_by_the_first_failure", should_panic("left: 1")) {
  expect_eq(1, 2);
  check_eq(3, 4);
}

// Two texts with lines differ by a line diff after their values, shown only around the changes.
VORN_TEST("checks::texts_with_lines_show_a_line_diff") {
  const std::string left = "one\ntwo\nthree\nfour\nfive\nsix\n";
  check_eq(text_of(failure_text_of([&] { expect_eq(left, "one\ntwo\nthree\nfour\nfive\nSIX\n"); })),
           "assertion `left == right` failed\n"
           "  left: \"one\\ntwo\\nthree\\nfour\\nfive\\nsix\\n\"\n"
           " right: \"one\\ntwo\\nthree\\nfour\\nfive\\nSIX\\n\"\n"
           "  diff: - left, + right\n"
           "  ... 3 unchanged lines\n"
           "    four\n"
           "    five\n"
           "  - six\n"
           "  + SIX");
}

VORN_TEST("checks::near") {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  check_near(0.1 + 0.2, 0.3, 1e-12);
  check_near(inf, inf, 0.0);
  check_near(-1.0, -1.25, 0.25);
  for (const auto& [left, right, tolerance] :
       {std::tuple{nan, nan, inf}, std::tuple{nan, 1.0, inf}, std::tuple{1.0, 1.0, nan},
        std::tuple{inf, -inf, inf}, std::tuple{inf, 1.0, inf}, std::tuple{1.0, 1.5, 0.25}}) {
    expect(failure_text_of([&] { check_near(left, right, tolerance); }).has_value(), "not near");
  }
  check_eq(text_of(failure_text_of([] { check_near(1.0, 1.5, 0.25, "rounding"); })),
           "assertion `|left - right| <= tolerance` failed: rounding\n  left: 1\n right: 1.5\n"
           "  diff: 0.5 > tolerance 0.25");
}

VORN_TEST("checks::throws_with") {
  check_throws_with<std::invalid_argument>([] { throw std::invalid_argument("bad port 70000"); },
                                           "port");
  check_throws_with<std::logic_error>([] { throw std::out_of_range("far off"); }, "far");
  check_throws_with<FailureSignal>([] { check(false, "the cache is cold"); }, "cache");
  const std::string other_text = text_of(failure_text_of([] {
    check_throws_with<std::runtime_error>([] { throw std::runtime_error("disk full"); }, "network");
  }));
  check_eq(other_text.find("assertion failed: expected an exception of type `std::runtime_error` "
                           "whose text contains "),
           0u);
  check_eq(
      text_of(failure_text_of([] { check_throws_with<std::runtime_error>([] {}, "anything"); })),
      "assertion failed: expected an exception of type `std::runtime_error`, but none was "
      "thrown");
}

VORN_TEST("checks::failure_text_of") {
  check(!failure_text_of([] {}).has_value());
  check_eq(text_of(failure_text_of([] { raise_failure("mine"); })), "mine");
  check_eq(text_of(failure_text_of([] { raise_failure(42); })),
           "failure value that is not text (int)");
  check_eq(text_of(failure_text_of([] { throw std::runtime_error("escaped"); })), "escaped");
  // What it collected does not count against the test: this test passes.
}

// check_that shows the value as check_eq does and the matcher's words, nested words in brackets.
VORN_TEST("checks::matchers") {
  check_that(std::string("hello world"), all_of(starts_with("hello"), not_(contains("planet"))));
  check_that(std::vector{3, 1, 2}, unordered_elements_are(1, 2, 3));
  check_that(0.1 + 0.2, near_ulps(0.3, 1));
  struct Case {
    std::optional<std::string> failure;
    std::string_view expected;
  };
  const Case cases[] = {
      {failure_text_of([] { check_that(std::string("hello world"), contains("planet")); }),
       "assertion `value matches expected` failed\n"
       "   value: \"hello world\"\n"
       "expected: contains \"planet\""},
      {failure_text_of([] {
         check_that(std::vector<std::string>{"ab", "b"}, each(not_(starts_with("b"))), "names");
       }),
       "assertion `value matches expected` failed: names\n"
       "   value: {\"ab\", \"b\"}\n"
       "expected: each element (not (starts with \"b\"))"},
      {failure_text_of([] {
         expect_that(70000, satisfies([](int port) { return port < 65536; }, "is a TCP port"));
       }),
       "assertion `value matches expected` failed\n"
       "   value: 70000\n"
       "expected: is a TCP port"},
      {failure_text_of(
           [] { check_that(std::nan(""), any_of(near_relative(1.0, 1.0), is_empty_range())); }),
       "assertion `value matches expected` failed\n"
       "   value: nan\n"
       "expected: any of (is near 1 (relative error <= 1), is an empty range)"},
  };
  for (const Case& each_case : cases) {
    expect_eq(text_of(each_case.failure), each_case.expected);
  }
}

// A context scope adds lines to the report, not to the failure's text: what failure_text_of,
// catch_failure and should_panic("text") see stays the same.
VORN_TEST("checks::context_stays_out_of_the_failure_text") {
  const int row = 3;
  const auto scope = context("row ", row);
  check_eq(text_of(failure_text_of([] { expect_eq(1, 2); })),
           "assertion `left == right` failed\n  left: 1\n right: 2");
  check_eq(text_of(failure_text_of([] {
             const auto inner = context("inner");
             raise_failure("mine");
           })),
           "mine");
}
