#pragma once

#include "vorn/runner/bench_handle.h"
#include "vorn/runner/capture/captured_output.h"
#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/records/test_entry_parts.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorn::runner {

// A benchmark's result: its samples' statistics and its throughput (0 when none).
struct BenchMeasurement {
  SampleSummary summary;
  std::uint64_t mb_per_second = 0;
};

namespace verdict {
struct Ok {};
struct Failed {};
struct FailedWithMessage {
  std::string message;
};
struct Ignored {
  // Only for a test that skipped itself at run time: its reason, which the finished test's
  // descriptor then carries where a statically ignored test carries its own.
  std::optional<std::string> skip_reason;
};
struct Bench {
  BenchMeasurement measurement;
};
struct TimedOut {};
} // namespace verdict

// How a test ended; the alternatives' order is the verdicts' order.
using TestVerdict = std::variant<verdict::Ok, verdict::Failed, verdict::FailedWithMessage,
                                 verdict::Ignored, verdict::Bench, verdict::TimedOut>;

// True for Failed, FailedWithMessage and TimedOut: the verdicts that fail a run.
inline bool is_failure(const TestVerdict& verdict) {
  return std::holds_alternative<verdict::Failed>(verdict) ||
         std::holds_alternative<verdict::FailedWithMessage>(verdict) ||
         std::holds_alternative<verdict::TimedOut>(verdict);
}

// What one test leaves behind.
struct FinishedTest {
  std::uint64_t id = 0;
  TestDescriptor descriptor;
  TestVerdict verdict;
  std::optional<std::chrono::nanoseconds> exec_time;
  CapturedOutput output; // captured bytes, not necessarily UTF-8
};

namespace run_event {
struct FilteredOut {
  std::uint64_t count;
};
struct RunStart {
  std::uint64_t count;
  std::optional<std::uint64_t> shuffle_seed;
};
// The descriptor lives in the run loop's entry list for the whole run.
struct TestStart {
  const TestDescriptor* descriptor;
};
struct TimeoutWarning {
  const TestDescriptor* descriptor;
};
struct TestFinished {
  FinishedTest test;
};
// The run was told to stop by a signal, or stopped because a test on a thread passed its time
// limit (`timed_out`, reported as failed just before): the last event of the run, with the tests
// that were still running, in the order they started.
struct RunInterrupted {
  std::vector<const TestDescriptor*> running;
  const TestDescriptor* timed_out = nullptr;
};
} // namespace run_event

// The events of a run, sent by the run loop to the report driver.
using RunEvent =
    std::variant<run_event::FilteredOut, run_event::RunStart, run_event::TestStart,
                 run_event::TimeoutWarning, run_event::TestFinished, run_event::RunInterrupted>;

// Receives each event; an error ends the run at once.
using RunEventSink = std::move_only_function<WriteResult(RunEvent&&)>;

} // namespace vorn::runner
