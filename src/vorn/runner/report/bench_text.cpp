#include "vorn/runner/report/bench_text.h"

#include "vorn/runner/report/number_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace vorn::runner {
namespace {

// The decimal digits of a whole, non-negative double, exact however large it is.
std::string whole_digits(double whole) {
  std::array<char, 320> buffer; // DBL_MAX has 309 digits
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), whole,
                                    std::chars_format::fixed, 0);
  return std::string(buffer.data(), result.ptr);
}

// Adds one to a text of decimal digits.
void increment_digits(std::string& digits) {
  for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
    if (*digit != '9') {
      ++*digit;
      return;
    }
    *digit = '0';
  }
  digits.insert(digits.begin(), '1');
}

} // namespace

// Groups of three digits from the thousands up, the leading group taking every digit above the
// billions; the last group with two decimals. All groups come from the digits of one value, so
// a number of 2^64 nanoseconds or more is shown whole, and a last group that rounds up to 1000
// carries into the groups on its left. Without groups the rounding is not carried: 999.999
// gives "1000.00", the grouping being decided before the rounding.
std::string format_with_thousands(double nanoseconds) {
  if (!std::isfinite(nanoseconds) || nanoseconds < 0) {
    return format_two_decimals(nanoseconds);
  }
  std::string digits = whole_digits(std::floor(nanoseconds));
  if (digits.size() <= 3) {
    return format_two_decimals(nanoseconds);
  }
  // The remainder is exact, so the last group is rounded once, from the true value.
  std::string last = format_two_decimals(std::fmod(nanoseconds, 1000.0));
  digits.resize(digits.size() - 3);
  if (last.size() > 6) { // "1000.00"
    last.erase(0, 1);
    increment_digits(digits);
  } else {
    last.insert(0, 6 - last.size(), '0');
  }
  // The leading group holds everything above the last three groups.
  std::string text;
  const std::size_t lower = digits.size() > 6 ? 6 : digits.size() - (digits.size() - 1) % 3 - 1;
  const std::size_t leading = digits.size() - lower;
  text.append(digits, 0, leading);
  for (std::size_t at = leading; at < digits.size(); at += 3) {
    text += ',';
    text.append(digits, at, 3);
  }
  text += ',';
  text += last;
  return text;
}

std::string format_bench_line(const BenchMeasurement& measurement) {
  const std::string median = format_with_thousands(measurement.summary.median);
  std::string line;
  if (median.size() < 14) {
    line.append(14 - median.size(), ' ');
  }
  line += median;
  line += " ns/iter (+/- ";
  line += format_with_thousands(measurement.summary.max - measurement.summary.min);
  line += ')';
  if (measurement.mb_per_second != 0) {
    line += " = ";
    line += std::to_string(measurement.mb_per_second);
    line += " MB/s";
  }
  return line;
}

} // namespace vorn::runner
