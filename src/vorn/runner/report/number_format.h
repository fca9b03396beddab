#pragma once

#include <chrono>
#include <string>

namespace vorn::runner {

// A duration as seconds with exactly `decimals` decimals (0 to 9), rounded to nearest, without
// a unit: 250 ms with 2 decimals gives "0.25". Negative durations print as zero.
std::string format_seconds(std::chrono::nanoseconds duration, int decimals);

// A duration in seconds as a float: whole seconds plus the remaining nanoseconds / 1e9.
double seconds_as_double(std::chrono::nanoseconds duration);

// The shortest decimal text that reads back as `value`, never with an exponent: "0", "2",
// "1.5", "0.000000012".
std::string format_shortest_float(double value);

// `value` with two decimals: "0.25", "5.00".
std::string format_two_decimals(double value);

} // namespace vorn::runner
