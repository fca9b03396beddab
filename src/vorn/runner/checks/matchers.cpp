/*
 * Supplies the parts of value matching that need no templates at their interface: the tests of
 * texts and numbers, the words that describe an expectation, and the failure report. A test and
 * its words are separate functions that switch on or print the same arguments, so a change to one
 * kind of match has to reach both.
 */
#include "vorn/runner/matchers.h"

#include "vorn/runner/capture/failure.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace vorn::internal {

std::string place_words(TextPlace place) {
  switch (place) {
  case TextPlace::Anywhere:
    return "contains ";
  case TextPlace::Start:
    return "starts with ";
  case TextPlace::End:
    return "ends with ";
  }
  return {};
}

// An empty part is held by every text that is present, even an empty one, so then only presence
// decides.
bool text_holds(TextPlace place, MaybeText value, std::string_view part) {
  if (!value.present) {
    return false; // a null C string holds no text at all
  }
  switch (place) {
  case TextPlace::Anywhere:
    return value.text.find(part) != std::string_view::npos;
  case TextPlace::Start:
    return value.text.starts_with(part);
  case TextPlace::End:
    return value.text.ends_with(part);
  }
  return false;
}

std::string words_around(std::string_view before, const std::string& inner) {
  std::string text(before);
  text.append(" (").append(inner).append(")");
  return text;
}

bool near_relative_holds(double value, double expected, double fraction) {
  if (std::isnan(value) || std::isnan(expected) || std::isnan(fraction)) {
    return false;
  }
  // Infinities match only themselves. The formula below would get NaN from subtracting equal ones,
  // and would accept a finite value against an infinite expected one, as infinity <= infinity.
  if (std::isinf(value) || std::isinf(expected)) {
    return value == expected;
  }
  // The tolerance scales with expected alone, so an expected 0 leaves none and only a zero passes.
  return std::fabs(value - expected) <= fraction * std::fabs(expected);
}

namespace {

// The bits of a floating-point value as an integer that orders as the values do, -0.0 and 0.0
// the same: consecutive values differ by one.
template <class Unsigned, class Float> Unsigned ordered_bits(Float value) {
  // Negative values count down from kSign and the others count up from it. For a float, both zeros
  // give 0x80000000, the smallest positive value 0x80000001 and the smallest negative one
  // 0x7FFFFFFF, two steps apart.
  const auto bits = std::bit_cast<Unsigned>(value);
  constexpr Unsigned kSign = Unsigned{1} << (sizeof(Unsigned) * 8 - 1);
  return (bits & kSign) != 0 ? static_cast<Unsigned>(kSign - (bits & ~kSign))
                             : static_cast<Unsigned>(kSign + bits);
}

template <class Unsigned, class Float>
bool floats_within_ulps(Float value, Float expected, unsigned long long ulps) {
  if (std::isnan(value) || std::isnan(expected)) {
    return false;
  }
  const Unsigned left = ordered_bits<Unsigned>(value);
  const Unsigned right = ordered_bits<Unsigned>(expected);
  // The smaller is taken from the larger because an unsigned difference would wrap. Infinity is
  // one step past the largest finite value, so 1 ulp joins them.
  const Unsigned apart = left > right ? left - right : right - left;
  return apart <= ulps;
}

} // namespace

bool within_ulps(float value, float expected, unsigned long long ulps) {
  return floats_within_ulps<std::uint32_t>(value, expected, ulps);
}

bool within_ulps(double value, double expected, unsigned long long ulps) {
  return floats_within_ulps<std::uint64_t>(value, expected, ulps);
}

std::string near_relative_words(const std::string& expected, const std::string& fraction) {
  std::string text = "is near ";
  text.append(expected).append(" (relative error <= ").append(fraction).append(")");
  return text;
}

std::string near_ulps_words(const std::string& expected, unsigned long long ulps) {
  std::string text = "is near ";
  text.append(expected).append(" (within ").append(unsigned_text(ulps));
  text.append(ulps == 1 ? " ulp)" : " ulps)");
  return text;
}

void fail_match(Severity severity, std::string_view message, const std::string& value,
                const std::string& expected, runner::SourcePosition location) {
  std::string text = "assertion `value matches expected` failed";
  if (!message.empty()) {
    text.append(": ").append(message);
  }
  // The padding lines up the two colons.
  text.append("\n   value: ").append(value).append("\nexpected: ").append(expected);
  if (severity == Severity::Fatal) {
    runner::detail::fail_check_where_it_can(std::move(text), location);
    // Keeps a fatal failure from also being recorded below, where text has already been moved
    // from.
    return;
  }
  runner::detail::record_check_failure(std::move(text), location);
}

} // namespace vorn::internal
