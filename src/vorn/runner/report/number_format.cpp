#include "vorn/runner/report/number_format.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace vorn::runner {
namespace {

// Wide enough for the fixed form of any double: 309 integer digits, or "0." and 767 fraction
// digits at most for the smallest subnormal's exact shortest form (324 in practice).
using FloatBuffer = std::array<char, 1100>;

} // namespace

std::string format_seconds(std::chrono::nanoseconds duration, int decimals) {
  if (decimals < 0) {
    decimals = 0;
  } else if (decimals > 9) {
    decimals = 9;
  }
  const std::uint64_t nanos =
      duration.count() < 0 ? 0 : static_cast<std::uint64_t>(duration.count());
  std::uint64_t unit = 1;
  for (int i = 0; i < 9 - decimals; ++i) {
    unit *= 10;
  }
  std::uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) {
    scale *= 10;
  }
  // Round half up without overflowing near the top of the range.
  const std::uint64_t units = nanos / unit + ((nanos % unit) * 2 >= unit && unit > 1 ? 1 : 0);
  std::string text = std::to_string(units / scale);
  if (decimals > 0) {
    std::string fraction = std::to_string(units % scale);
    text += '.';
    text.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
    text += fraction;
  }
  return text;
}

double seconds_as_double(std::chrono::nanoseconds duration) {
  const auto count = duration.count();
  const auto whole = count / 1'000'000'000;
  const auto rest = count % 1'000'000'000;
  return static_cast<double>(whole) + static_cast<double>(rest) / 1e9;
}

std::string format_shortest_float(double value) {
  FloatBuffer buffer;
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  return std::string(buffer.data(), result.ptr);
}

std::string format_two_decimals(double value) {
  FloatBuffer buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, 2);
  return std::string(buffer.data(), result.ptr);
}

} // namespace vorn::runner
