/*
 * Formats benchmark figures as nanoseconds with comma-grouped thousands and two decimals, and
 * joins median, spread and optional throughput into one line.
 */
#include "runner/report/bench_text.h"

#include "runner/report/number_format.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace vorn::runner {
namespace {

// The truncating conversion, saturated so that no input is undefined behaviour.
std::uint64_t whole_part(double value) {
  // Written as a negation so that NaN, for which every comparison is false, also gives 0.
  if (!(value >= 1.0)) {
    return 0;
  }
  if (value >= 18446744073709551616.0) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(value);
}

} // namespace

std::string format_with_thousands(double nanoseconds) {
  std::string text;
  bool started = false;
  double rest = nanoseconds;
  for (const std::uint64_t group : {1'000'000'000ULL, 1'000'000ULL, 1'000ULL}) {
    const std::uint64_t quotient = whole_part(rest) / group;
    // Once a group is written, later ones are padded to three digits; leading zero groups are left
    // out. 1234567.891 yields "1,", then "234,", then "567.89".
    if (started) {
      const std::string digits = std::to_string(quotient);
      if (digits.size() < 3) {
        text.append(3 - digits.size(), '0');
      }
      text += digits;
      text += ',';
    } else if (rest / static_cast<double>(group) >= 1.0) {
      text += std::to_string(quotient);
      text += ',';
      started = true;
    }
    rest = std::fmod(rest, static_cast<double>(group));
  }
  std::string last = format_two_decimals(rest);
  // Six characters are three digits, the point and two decimals: 1005.5 leaves 5.50, padded to
  // 005.50, giving 1,005.50.
  if (started && last.size() < 6) {
    last.insert(0, 6 - last.size(), '0');
  }
  text += last;
  return text;
}

std::string format_bench_line(const BenchMeasurement& measurement) {
  const std::string median = format_with_thousands(measurement.summary.median);
  std::string line;
  // Right-aligns the median in 14 columns; a longer one is kept whole and shifts the line.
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
