#include "vorn/runner/text/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace vorn::runner;

TEST(Utf8, ValidityOfWholeText) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {std::string("nul\0byte", 8), true},
      {"caf\xC3\xA9", true},              // two-byte character last
      {"\xE2\x82\xAC", true},             // three-byte character alone
      {"smile \xF0\x9F\x98\x80", true},   // four-byte character last
      {"\xF4\x8F\xBF\xBF", true},         // U+10FFFF
      {"\xED\x9F\xBF\xEE\x80\x80", true}, // either side of the surrogates
      {"\x80", false},                    // continuation without a lead
      {"\xC0\xAF", false},                // overlong two-byte form
      {"\xC1\xBF", false},                // overlong two-byte form
      {"\xE0\x80\x80", false},            // overlong three-byte form
      {"\xE0\x9F\xBF", false},            // overlong three-byte form
      {"\xED\xA0\x80", false},            // surrogate
      {"\xED\xBF\xBF", false},            // surrogate
      {"\xF0\x80\x80\x80", false},        // overlong four-byte form
      {"\xF4\x90\x80\x80", false},        // above U+10FFFF
      {"\xF5\x80\x80\x80", false},        // lead byte never used
      {"\xFF", false},                    // lead byte never used
      {"caf\xC3", false},                 // truncated at the end
      {"smile \xF0\x9F\x98", false},      // truncated at the end
      {"\xE2\x82z", false},               // truncated before ASCII
      {"\xF0\x9F\x98\x80\x80", false},    // one continuation too many
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::is_valid(c.bytes), c.valid) << testing::PrintToString(c.bytes);
  }
}

// Each length boundary, encoded to its exact bytes and decoded back from them.
TEST(Utf8, RoundTripsAtTheLengthBoundaries) {
  const struct {
    char32_t code_point;
    std::string bytes;
  } cases[] = {
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    const auto name = testing::PrintToString(static_cast<std::uint32_t>(c.code_point));
    std::string encoded = "<";
    utf8::append_encoded(encoded, c.code_point);
    EXPECT_EQ(encoded, "<" + c.bytes) << name;
    const utf8::Decoded decoded = utf8::decode_front(c.bytes + "z");
    EXPECT_TRUE(decoded.valid) << name;
    EXPECT_EQ(static_cast<std::uint32_t>(decoded.code_point),
              static_cast<std::uint32_t>(c.code_point))
        << name;
    EXPECT_EQ(decoded.length, c.bytes.size()) << name;
  }
}

} // namespace
