#include "vorn/runner/capture/capture_buffer.h"
#include "vorn/runner/capture/failure.h"
#include "vorn/runner/checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace vorn::runner;

struct Failure {
  std::string text;
  std::string file;
  std::uint_least32_t line = 0;
};

// Runs a body with its report captured; the failure's text and where it was raised, if it failed.
std::optional<Failure> failure_of(const std::function<void()>& body) {
  auto buffer = std::make_shared<CaptureBuffer>();
  auto previous = set_capture(buffer);
  std::optional<Failure> failure;
  (void)catch_failure([&] {
    try {
      body();
    } catch (FailureSignal& signal) {
      failure = Failure{std::string(signal.payload().text()), signal.location().file_name(),
                        signal.location().line()};
      throw;
    }
  });
  set_capture(previous);
  return failure;
}

struct Point {
  int x;
  bool operator==(const Point&) const = default;
};

struct Printable {
  int value;
  bool operator==(const Printable&) const = default;
  friend std::ostream& operator<<(std::ostream& stream, const Printable& printable) {
    return stream << "Printable{" << printable.value << "}";
  }
};

TEST(Checks, PassingChecksRaiseNothing) {
  EXPECT_FALSE(failure_of([] {
    check(true);
    check(true, "never shown");
    check_eq(4096u, 4096ull);
    check_ne(1, 2);
    check_lt(-1, 1u); // by value, not by the unsigned conversion
    check_le(2, 2);
    check_gt(std::string("b"), "a");
    check_ge(2.5, 2.5);
    const char first[] = "same";
    const char* second = "same";
    check_eq(first, second); // C strings by their text
    check_eq(Point{1}, Point{1});
  }));
}

TEST(Checks, FailuresNameTheRelationAndBothValues) {
  struct Case {
    std::function<void()> body;
    std::string text;
  };
  const std::vector<Case> cases = {
      {[] { check(false); }, "assertion failed"},
      {[] { check(false, "the cache is warm"); }, "assertion failed: the cache is warm"},
      {[] { check_eq(std::uint64_t{4095}, std::uint64_t{4096}); },
       "assertion `left == right` failed\n  left: 4095\n right: 4096"},
      {[] { check_ne(3, 3); }, "assertion `left != right` failed\n  left: 3\n right: 3"},
      {[] { check_lt(2u, -1); }, "assertion `left < right` failed\n  left: 2\n right: -1"},
      {[] { check_le(std::string("b"), "a"); },
       "assertion `left <= right` failed\n  left: b\n right: a"},
      {[] { check_gt(1.5, 2.0); }, "assertion `left > right` failed\n  left: 1.5\n right: 2"},
      {[] { check_ge(false, true); },
       "assertion `left >= right` failed\n  left: false\n right: true"},
      {[] { check_eq(1, 2, "row 3"); },
       "assertion `left == right` failed: row 3\n  left: 1\n right: 2"},
      {[] { check_eq(Printable{1}, Printable{2}); },
       "assertion `left == right` failed\n  left: Printable{1}\n right: Printable{2}"},
      {[] {
         const char* missing = nullptr;
         check_eq(missing, "text");
       },
       "assertion `left == right` failed\n  left: (null)\n right: text"},
  };
  for (const Case& test_case : cases) {
    const auto failure = failure_of(test_case.body);
    ASSERT_TRUE(failure) << test_case.text;
    EXPECT_EQ(failure->text, test_case.text);
  }
}

TEST(Checks, ValuesWithoutAnOutputOperatorAreNamedByType) {
  const auto failure = failure_of([] { check_eq(Point{1}, Point{2}); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text, "assertion `left == right` failed\n  left: <value of type "
                           "(anonymous namespace)::Point>\n right: <value of type "
                           "(anonymous namespace)::Point>");
}

TEST(Checks, FailureIsReportedAtTheCallersLine) {
  std::uint_least32_t line = 0;
  const auto failure = failure_of([&] {
    line = std::source_location::current().line() + 1;
    check_lt(2, 1, "ordered");
  });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->line, line);
  EXPECT_EQ(failure->file, std::source_location::current().file_name());
}

TEST(Checks, CheckThrowsPassesOnlyForTheExpectedException) {
  EXPECT_FALSE(
      failure_of([] { check_throws<std::out_of_range>([] { (void)std::string().at(1); }); }));
  // A derived type counts as the base.
  EXPECT_FALSE(failure_of(
      [] { check_throws<std::logic_error>([] { throw std::invalid_argument("bad"); }); }));

  const auto none = failure_of([] { check_throws<std::runtime_error>([] {}); });
  ASSERT_TRUE(none);
  EXPECT_EQ(none->text, "assertion failed: expected an exception of type `std::runtime_error`, "
                        "but none was thrown");

  const auto other =
      failure_of([] { check_throws<std::out_of_range>([] { throw std::runtime_error("boom"); }); });
  ASSERT_TRUE(other);
  EXPECT_EQ(other->text, "assertion failed: expected an exception of type `std::out_of_range`, "
                         "but `std::runtime_error` was thrown: boom");

  const auto not_standard = failure_of([] { check_throws<std::exception>([] { throw 7; }); });
  ASSERT_TRUE(not_standard);
  EXPECT_EQ(
      not_standard->text,
      "assertion failed: expected an exception of type `std::exception`, but `int` was thrown");
}

TEST(Checks, AFailedCheckInsideCheckThrowsEndsTheTest) {
  const auto failure = failure_of([] { check_throws<std::exception>([] { check_eq(1, 2); }); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text, "assertion `left == right` failed\n  left: 1\n right: 2");
}

} // namespace
