/*
 * Pins the exact text that the report helpers produce for numbers, benchmark lines, durations,
 * repaired UTF-8 and test labels. Fixed tables hold the values where rounding, carrying or
 * truncation changes the result. The UTF-8 repair is also run on random bytes and judged by a
 * validity check defined here, which shares no logic with the repair itself.
 */
#include "vorn/runner/report/bench_text.h"
#include "vorn/runner/report/console_text.h"
#include "vorn/runner/report/number_format.h"
#include "vorn/runner/report/utf8_repair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <random>

namespace vorn::runner {
namespace {

using namespace std::chrono_literals;

// The commas are placed from the value before rounding: 999.999 is below one thousand, so it
// becomes "1000.00" without a comma, while 1000.5 gets one. At most three commas appear, since
// everything above the billions stays together in the leading group.
TEST(FormatWithThousands, GroupsBeforeRounding) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0.00"},
      {0.25, "0.25"},
      {5, "5.00"},
      {999.999, "1000.00"},
      {1000.5, "1,000.50"},
      {1234567, "1,234,567.00"},
      {1000001, "1,000,001.00"},
      {12345678901, "12,345,678,901.00"},
      {999999.999, "1,000,000.00"}, // a rounded-up last group carries to the left
      {1999.996, "2,000.00"},
      {999999999999.996, "1000,000,000,000.00"}, // as 1e12: the leading group is not split
      {123456.004, "123,456.00"},
      {18446744073709551616.0, "18446744073,709,551,616.00"}, // 2^64: every group from one value
      {1e30, "1000000000000000019884,624,838,656.00"},
      {-5, "-5.00"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_with_thousands(c.value), c.text) << c.value;
  }
}

TEST(FormatBenchLine, AlignsMedianAndShowsThroughput) {
  BenchMeasurement measurement;
  measurement.summary.median = 1234567;
  measurement.summary.min = 1000000;
  measurement.summary.max = 1012000;
  // The spread is max minus min, here 1012000 - 1000000 = 12000. The median is right-aligned to 14
  // characters, so the 12 characters of "1,234,567.00" get two leading spaces.
  EXPECT_EQ(format_bench_line(measurement), "  1,234,567.00 ns/iter (+/- 12,000.00)");
  measurement.mb_per_second = 512;
  // This median takes 21 characters, more than the column holds, and must be printed whole rather
  // than cut.
  measurement.summary.median = 123456789012345.0;
  EXPECT_EQ(format_bench_line(measurement),
            "123456,789,012,345.00 ns/iter (+/- 12,000.00) = 512 MB/s");
}

TEST(FormatSeconds, RoundsToNearestWithFixedDecimals) {
  EXPECT_EQ(format_seconds(250ms, 2), "0.25");
  EXPECT_EQ(format_seconds(0ns, 2), "0.00");
  // One nanosecond separates this case from the next: 0.004999999 s rounds down and exactly 0.005
  // s rounds up.
  EXPECT_EQ(format_seconds(4'999'999ns, 2), "0.00");
  EXPECT_EQ(format_seconds(5'000'000ns, 2), "0.01");
  EXPECT_EQ(format_seconds(19'999'600ns, 3), "0.020");
  EXPECT_EQ(format_seconds(3'000'000'000ns, 3), "3.000");
  // The largest count is 9223372036.854775807 s. Adding half a unit to it before dividing would
  // overflow the 64-bit nanosecond count.
  EXPECT_EQ(format_seconds(std::chrono::nanoseconds::max(), 3), "9223372036.855");
  // Negative durations are shown as zero, not with a minus sign.
  EXPECT_EQ(format_seconds(-5s, 3), "0.000");
}

TEST(FormatShortestFloat, PositionalRoundTrip) {
  EXPECT_EQ(format_shortest_float(0), "0");
  EXPECT_EQ(format_shortest_float(seconds_as_double(2s)), "2");
  EXPECT_EQ(format_shortest_float(1.5), "1.5");
  EXPECT_EQ(format_shortest_float(seconds_as_double(1'234'567ns)), "0.001234567");
  EXPECT_EQ(format_shortest_float(seconds_as_double(12ns)), "0.000000012");
  EXPECT_EQ(format_shortest_float(1e21), "1000000000000000000000");
  EXPECT_EQ(format_shortest_float(-0.5), "-0.5");
  // The smallest positive double needs 323 zeros and a 5 after the point, so a short fixed buffer
  // would not hold it.
  EXPECT_EQ(format_shortest_float(5e-324).size(), 326u); // "0." and 324 digits
}

// A lead byte and the continuation bytes that may still follow it become one replacement, and the
// first byte that cannot follow starts afresh. E1 80 E1 80 80 therefore gives one replacement for
// the first two bytes and keeps the last three. ED A0 80 gives three, because ED accepts only 80
// to 9F as its second byte.
TEST(RepairUtf8, OneReplacementPerMaximalSubpart) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string bytes;
    std::string repaired;
  } cases[] = {
      {"plain ascii\n", "plain ascii\n"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\x80z", "a" + fffd + "z"},
      {"\xC0\xAF", fffd + fffd},            // overlong lead, then a stray continuation
      {"\xE2\x82", fffd},                   // truncated at the end
      {"\xE2\x82z", fffd + "z"},            // truncated before a valid byte
      {"\xF0\x9F\x98", fffd},               // three of four bytes
      {"\xED\xA0\x80", fffd + fffd + fffd}, // surrogate: the lead rejects its second byte
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
      {"\xE0\x80\x80", fffd + fffd + fffd},            // overlong three-byte form
      {"\xF5\xFF", fffd + fffd},
      {"\xE1\x80\xE1\x80\x80", fffd + "\xE1\x80\x80"},
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repair_utf8(c.bytes), c.repaired);
  }
}

// A decoder written independently of the repair: it checks validity code point by code point.
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The top bits of the lead byte give the length: 110 means two bytes, 1110 three and 11110
    // four. Stray continuation bytes and F8 to FF get 0.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) {
      return false;
    }
    // The shift leaves just the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) {
        return false;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    // Indexed by sequence length, this holds the smallest code point that needs that length. C0 AF
    // decodes to 0x2F, below 0x80, so it is overlong and refused.
    static constexpr std::uint32_t min_for_length[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_length[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n;
  }
  return true;
}

TEST(RepairUtf8, RandomBytesBecomeValidAndValidTextStays) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    for (int n = length(random); n > 0; --n) {
      // Favour the bytes around UTF-8 boundaries.
      const int b = byte(random);
      // Odd rounds use any byte; even rounds set the high bit, so those strings consist of lead,
      // continuation and invalid bytes without ASCII between them.
      bytes += static_cast<char>(round % 2 ? b : 0x80 | (b & 0x7F));
    }
    const std::string repaired = repair_utf8(bytes);
    ASSERT_TRUE(is_valid_utf8(repaired));
    if (is_valid_utf8(bytes)) {
      ASSERT_EQ(repaired, bytes);
    }
    // Repairing twice must change nothing, so the replacement character itself has to pass through
    // untouched.
    ASSERT_EQ(repair_utf8(repaired), repaired);
  }
}

TEST(ConsoleHelpers, PaddedNameAndModeWord) {
  TestDescriptor descriptor;
  descriptor.test_name = TestLabel::aligned(TestLabel::fixed("short"), LabelPadding::RightPadded);
  EXPECT_EQ(padded_test_name(descriptor, 8), "short   ");
  // A width smaller than the name does not shorten it.
  EXPECT_EQ(padded_test_name(descriptor, 3), "short");
  descriptor.test_name = TestLabel::aligned(TestLabel::fixed("short"), LabelPadding::NoPadding);
  EXPECT_EQ(padded_test_name(descriptor, 8), "short");
  descriptor.test_name = TestLabel::fixed("short");
  EXPECT_EQ(padded_test_name(descriptor, 8), "short");

  // The flags below are added without clearing earlier ones, so each step shows that the new one
  // outranks those already set. An ignored test has no mode word even when it is also expected to
  // panic.
  EXPECT_EQ(test_mode_word(descriptor), std::nullopt);
  descriptor.build_only = true;
  EXPECT_EQ(test_mode_word(descriptor), "compile");
  descriptor.compile_fail_only = true;
  EXPECT_EQ(test_mode_word(descriptor), "compile fail");
  descriptor.panic_expectation = PanicExpectation::yes_with_message("boom");
  EXPECT_EQ(test_mode_word(descriptor), "should panic");
  descriptor.ignored = true;
  EXPECT_EQ(test_mode_word(descriptor), std::nullopt);
}

} // namespace
} // namespace vorn::runner
