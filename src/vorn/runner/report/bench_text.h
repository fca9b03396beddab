#pragma once

#include "vorn/runner/records/run_events.h"

#include <string>

namespace vorn::runner {

// "{median:>14} ns/iter (+/- {max - min})", then " = {n} MB/s" when a throughput was measured.
[[nodiscard]] std::string format_bench_line(const BenchMeasurement& measurement);

// Nanoseconds with thousands separators and two decimals: 1234567 gives "1,234,567.00". The
// grouping is decided before rounding, so 999.999 gives "1000.00", while 999999.999 gives
// "1,000,000.00". Negative and non-finite values are written without groups.
[[nodiscard]] std::string format_with_thousands(double nanoseconds);

} // namespace vorn::runner
