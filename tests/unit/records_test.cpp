/*
 * These tests pin how runner settings are read from text: bare integers first, then the
 * environment variables and time limits built from such values. Tests on the Environment fixture
 * write real process variables, call the matching reader and compare either the value or the exact
 * failure text. The variables are shared by the whole process, so the fixture clears them after
 * each test and the next one starts from unset. The remaining tests call the parsers and the limit
 * comparison directly and touch no variables.
 */
#include "vorn/runner/capture/failure.h"
#include "vorn/runner/records/environment.h"
#include "vorn/runner/records/integer_parse.h"
#include "vorn/runner/records/run_options.h"

#include "capture_test_support.h"
#include "environment_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace vorn::runner;
using namespace std::chrono_literals;

// The maximum is inclusive: with max 255, "255" is accepted and "256" is TooLarge. A single
// leading plus is allowed, but a lone "+" counts as InvalidDigit, and Empty is kept for a text
// with no characters.
TEST(ParseInteger, FollowsTheIntegerRule) {
  struct Case {
    const char* text;
    std::uint64_t max;
    std::optional<std::uint64_t> value;
    IntegerError error;
  };
  const Case cases[] = {
      {"4", UINT64_MAX, 4, {}},
      {"+4", UINT64_MAX, 4, {}},
      {"007", UINT64_MAX, 7, {}},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX, {}},
      {"18446744073709551616", UINT64_MAX, std::nullopt, IntegerError::TooLarge},
      {"256", 255, std::nullopt, IntegerError::TooLarge},
      {"255", 255, 255, {}},
      {"", UINT64_MAX, std::nullopt, IntegerError::Empty},
      {"+", UINT64_MAX, std::nullopt, IntegerError::InvalidDigit},
      {"-", UINT64_MAX, std::nullopt, IntegerError::InvalidDigit},
      {"-1", UINT64_MAX, std::nullopt, IntegerError::InvalidDigit},
      {"++1", UINT64_MAX, std::nullopt, IntegerError::InvalidDigit},
      {" 4", UINT64_MAX, std::nullopt, IntegerError::InvalidDigit},
      {"4 ", UINT64_MAX, std::nullopt, IntegerError::InvalidDigit},
      {"four", UINT64_MAX, std::nullopt, IntegerError::InvalidDigit},
  };
  for (const Case& c : cases) {
    const auto result = parse_integer(c.text, c.max);
    // The error column is compared only for rows without a value, so its {} in accepted rows is
    // just a filler.
    if (c.value) {
      ASSERT_TRUE(result.has_value()) << c.text;
      EXPECT_EQ(*result, *c.value) << c.text;
    } else {
      ASSERT_FALSE(result.has_value()) << c.text;
      EXPECT_EQ(result.error(), c.error) << c.text;
    }
  }
}

using vorn::runner::testing::failure_text_of;

using vorn::runner::testing::set_variable;
using vorn::runner::testing::unset_variable;

struct Environment : ::testing::Test {
  // Runs after a failed assertion too, so a test that stops halfway cannot leave a setting behind
  // for the next. A test that sets a further variable has to add it to this list.
  void TearDown() override {
    using enum EnvironmentVariable;
    for (const EnvironmentVariable variable : {UnitTime, IntegrationTime, DocTime, NoCapture,
                                               Shuffle, ShuffleSeed, Isolation, FinishLimit}) {
      unset_variable(variable);
    }
  }
};

TEST_F(Environment, TimeLimitVariables) {
  // Equal warn and critical times are legal; only warn greater than critical is refused, as the
  // first row of the table below shows.
  set_variable(EnvironmentVariable::IntegrationTime, "100,100");
  set_variable(EnvironmentVariable::DocTime, "18446744073709551615,18446744073709551615");
  set_variable(EnvironmentVariable::UnitTime, "\xff"); // not UTF-8: counts as unset
  const TimeLimits limits = read_time_limits(true);
  EXPECT_TRUE(limits.fail_on_critical);
  // Because the unit variable is unreadable, this 100 ms is the built-in critical time.
  EXPECT_EQ(limits.unit_test.critical_after, Milliseconds(100));
  EXPECT_EQ(limits.integration_test.warn_after, Milliseconds(100));
  EXPECT_EQ(limits.doc_test.critical_after.count(), UINT64_MAX);

  // The split happens at the first comma, so "100,200,300" gives "100" and "200,300", and the
  // message quotes the second half. For ",5" the quoted half is empty, which leaves the message
  // ending in a space.
  const std::pair<const char*, std::string> bad[] = {
      {"200,100", "Test execution warn time should be less or equal to the critical time"},
      {"100", "Duration variable VORN_TEST_TIME_UNIT expected to have 2 numbers separated by "
              "comma, but got 100"},
      {" 100,200", "Duration value in variable VORN_TEST_TIME_UNIT is expected to be a number, "
                   "but got  100"},
      {"100,200,300", "Duration value in variable VORN_TEST_TIME_UNIT is expected to be a number, "
                      "but got 200,300"},
      {",5", "Duration value in variable VORN_TEST_TIME_UNIT is expected to be a number, but got "},
      {"18446744073709551616,1", "Duration value in variable VORN_TEST_TIME_UNIT is expected to "
                                 "be a number, but got 18446744073709551616"},
  };
  for (const auto& [value, message] : bad) {
    set_variable(EnvironmentVariable::UnitTime, value);
    EXPECT_EQ(failure_text_of([] { read_time_limits(false); }), message) << value;
  }
  set_variable(EnvironmentVariable::UnitTime, "100,+200");
  EXPECT_EQ(read_time_limits(false).unit_test.critical_after, Milliseconds(200));
}

TEST_F(Environment, CaptureShuffleAndSeedVariables) {
  // These three reads give the defaults and must come before any variable is set.
  EXPECT_FALSE(read_no_capture_variable());
  EXPECT_FALSE(read_shuffle_variable());
  EXPECT_EQ(read_shuffle_seed_variable(), std::nullopt);
  // Just the exact text "0" turns a switch off; "false" and even an empty value turn it on.
  for (const char* value : {"0", "1", "false", ""}) {
    set_variable(EnvironmentVariable::NoCapture, value);
    set_variable(EnvironmentVariable::Shuffle, value);
    EXPECT_EQ(read_no_capture_variable(), std::string_view(value) != "0") << value;
    EXPECT_EQ(read_shuffle_variable(), std::string_view(value) != "0") << value;
  }
  set_variable(EnvironmentVariable::ShuffleSeed, "+18446744073709551615");
  EXPECT_EQ(read_shuffle_seed_variable(), UINT64_MAX);
  // 0xC3 opens a two-byte sequence that 0x28 cannot continue, so the value is not UTF-8 and reads
  // as unset instead of failing.
  set_variable(EnvironmentVariable::ShuffleSeed, "\xc3\x28");
  EXPECT_EQ(read_shuffle_seed_variable(), std::nullopt);
  // An empty seed differs from an absent one: it is a set value that is not a number, so reading
  // it fails.
  for (const char* value : {"", "-1", "x", "18446744073709551616"}) {
    set_variable(EnvironmentVariable::ShuffleSeed, value);
    EXPECT_EQ(failure_text_of([] { (void)read_shuffle_seed_variable(); }),
              std::string("VORN_TEST_SHUFFLE_SEED is `") + value + "`, should be a number.");
  }
}

TEST(TimeLimits, ClassificationNeverOverflows) {
  // As nanoseconds this limit would need a factor of a million and wrap around 64 bits, making a
  // huge limit look small.
  const Milliseconds most(UINT64_MAX);
  EXPECT_FALSE(reaches_limit(std::chrono::nanoseconds::max(), most));
  // The longest nanosecond duration is 9,223,372,036,854.775807 ms, so it has just passed this
  // limit.
  EXPECT_TRUE(reaches_limit(std::chrono::nanoseconds::max(), Milliseconds(9'223'372'036'854)));
  // A negative time must stay below a zero limit; converted to unsigned it would become enormous
  // and reach it.
  EXPECT_FALSE(reaches_limit(-1ns, Milliseconds(0)));
  EXPECT_TRUE(reaches_limit(0ns, Milliseconds(0)));
  EXPECT_EQ(limits_for(TimeLimits{}, TestKind::Unknown).critical_after, Milliseconds(120'000));
  EXPECT_TRUE(reaches_limit(120s, limits_for(TimeLimits{}, TestKind::Unknown).critical_after));
}

TEST(TimeoutVariable, ReadsWholeAndDecimalSecondsAndShowsThemPlainly) {
  struct Case {
    std::string_view text;
    std::chrono::nanoseconds limit;
    std::string_view shown;
  };
  const Case cases[] = {
      {"2", 2s, "2"},
      {"0.5", 500ms, "0.5"},
      {"0.50", 500ms, "0.5"},
      {"007", 7s, "7"},
      {"1.000", 1s, "1"},
      {"0.000000001", 1ns, "0.000000001"},
      {"4294967296", 4294967296s, "4294967296"},
  };
  for (const Case& c : cases) {
    const std::optional<FinishLimit> timeout = detail::parse_finish_limit_seconds(c.text);
    ASSERT_TRUE(timeout) << c.text;
    // The duration and its text are checked apart, since the text is normalised: "007" is shown as
    // "7", "0.50" as "0.5" and "1.000" without its point.
    EXPECT_EQ(timeout->limit, c.limit) << c.text;
    EXPECT_EQ(timeout->seconds_text, c.shown) << c.text;
  }
}

TEST(TimeoutVariable, RefusesWhatIsNotAPositiveNumberOfSeconds) {
  // Two rows sit just past what the accepted table allows: ten decimals, where nine still make 1
  // ns, and 4294967297, one above the largest whole value accepted there.
  for (const std::string_view text : {"", "0", "0.0", "-1", "+1", "1.", ".5", "1e3", " 1", "1 ",
                                      "1,5", "0.0000000001", "4294967297", "1.2.3", "inf"}) {
    EXPECT_FALSE(detail::parse_finish_limit_seconds(text)) << '`' << text << '`';
  }
}

TEST_F(Environment, IsolationAndTimeoutVariables) {
  EXPECT_EQ(read_isolation_variable(), TestIsolation::Thread);
  set_variable(EnvironmentVariable::Isolation, "process");
  EXPECT_EQ(read_isolation_variable(), TestIsolation::Process);
  set_variable(EnvironmentVariable::Isolation, "thread");
  EXPECT_EQ(read_isolation_variable(), TestIsolation::Thread);
  // The match is case-sensitive, and an unknown word is a failure, not a fall back to threads.
  set_variable(EnvironmentVariable::Isolation, "Process");
  EXPECT_EQ(failure_text_of([] { (void)read_isolation_variable(); }),
            "VORN_TEST_ISOLATION is `Process`, should be `thread` or `process`.");
  set_variable(EnvironmentVariable::FinishLimit, "soon");
  EXPECT_EQ(failure_text_of([] { (void)read_finish_limit_variable(); }),
            "VORN_TEST_TIMEOUT is `soon`, should be a positive number of seconds, whole or "
            "decimal.");
  set_variable(EnvironmentVariable::FinishLimit, "1.50");
  EXPECT_EQ(read_finish_limit_variable()->seconds_text, "1.5");
}

} // namespace
