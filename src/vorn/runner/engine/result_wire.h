#pragma once

#include "vorn/runner/records/run_events.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::runner {

// What a test's own process hands back to the runner when its test has ended: the verdict and
// the measured time. Its output travels apart, as the bytes the process wrote.
struct WireResult {
  TestVerdict verdict;
  std::optional<std::chrono::nanoseconds> exec_time;
  // The process wrote the run's one-time backtrace note.
  bool backtrace_note_written = false;
};

// The bytes of a result, for the runner's matching program (not a stable format).
[[nodiscard]] std::string encode_result(const TestVerdict& verdict,
                                        std::optional<std::chrono::nanoseconds> exec_time,
                                        bool backtrace_note_written);

// The result that `bytes` hold in whole, or none when they hold anything else (a process that
// died while writing them, or wrote none).
[[nodiscard]] std::optional<WireResult> decode_result(std::string_view bytes);

} // namespace vorn::runner
