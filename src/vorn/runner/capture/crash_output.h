#pragma once

#include <cstddef>

namespace vorn::runner {

// How much of a crashed test's captured output its crash report shows: the last bytes.
inline constexpr std::size_t kCrashOutputLimit = std::size_t{64} * 1024;

// From now on a crash names its thread's test on standard error ("error: test NAME crashed:
// signal 8 (SIGFPE)"), followed by that test's captured output so far, before the process ends
// by the signal.
void install_test_crash_report() noexcept;

} // namespace vorn::runner
