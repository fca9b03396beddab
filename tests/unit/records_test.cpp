#include "runner/records/integer_parse.h"

#include <gtest/gtest.h>

namespace {

using vorn::runner::IntegerError;
using vorn::runner::parse_integer;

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
    if (c.value) {
      ASSERT_TRUE(result.has_value()) << c.text;
      EXPECT_EQ(*result, *c.value) << c.text;
    } else {
      ASSERT_FALSE(result.has_value()) << c.text;
      EXPECT_EQ(result.error(), c.error) << c.text;
    }
  }
}

} // namespace
