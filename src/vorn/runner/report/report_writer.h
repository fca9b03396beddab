#pragma once

#include "vorn/runner/capture/captured_output.h"
#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/records/run_events.h"
#include "vorn/runner/records/test_entry_parts.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::runner {

// A test's descriptor with the bytes it printed and the note shown after them ("note: " and the
// failure text, or nothing). The note is kept apart so that adding it never copies the output.
struct TestWithOutput {
  TestDescriptor descriptor;
  CapturedOutput output;
  std::string note = {};
};

// The counters and collected results of one run. Writers read it and never change it.
struct RunTally {
  std::uint64_t total = 0;
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::uint64_t ignored = 0;
  std::uint64_t filtered_out = 0;
  std::uint64_t measured = 0;
  std::optional<std::chrono::nanoseconds> suite_time;
  std::vector<TestWithOutput> failures;
  std::vector<TestWithOutput> successes;
  std::vector<TestWithOutput> ignores;
  std::vector<TestWithOutput> time_limit_failures;
  bool show_success_output = false;
  // Whether the lists above keep the outputs: only the console formats show them from there.
  bool keep_outputs = true;
};

// The counts of a listing.
struct ListingCounts {
  std::uint64_t tests = 0;
  std::uint64_t benchmarks = 0;
  std::uint64_t ignored = 0;
};

// The listing (--list) of one report format. Every operation writes and flushes its output
// before it returns, and returns the first output error it meets; after an error the driver calls
// no further operation.
class ListingWriter {
public:
  virtual ~ListingWriter() = default;

  // Called once, before the first listed test.
  [[nodiscard]] virtual WriteResult on_discovery_start() = 0;
  // Called once per selected test, in the order of the selection. `kind_word` is "test" or
  // "benchmark".
  [[nodiscard]] virtual WriteResult on_test_discovered(const TestDescriptor& descriptor,
                                                       std::string_view kind_word) = 0;
  // Called once, after the last listed test, with the counts of the listing.
  [[nodiscard]] virtual WriteResult on_discovery_finish(const ListingCounts& counts) = 0;
};

// The report of a run in one format. Every operation writes and flushes its output before it
// returns, and returns the first output error it meets; after an error the driver calls no
// further operation. All operations are called on the one thread that runs the run loop.
class ReportWriter {
public:
  virtual ~ReportWriter() = default;

  // Called once, after the selection and before the first test starts.
  [[nodiscard]] virtual WriteResult on_run_start(std::uint64_t test_count,
                                                 std::optional<std::uint64_t> shuffle_seed) = 0;
  // Called when a test is started (before it runs on a thread of one-thread runs). A format
  // that shows nothing then leaves it out.
  [[nodiscard]] virtual WriteResult on_test_start(const TestDescriptor& /*descriptor*/) {
    return {};
  }
  // Called once for a test that has run longer than the long-running warning time. A format
  // that shows nothing then leaves it out.
  [[nodiscard]] virtual WriteResult on_timeout(const TestDescriptor& /*descriptor*/) { return {}; }
  // Called when a test has finished, after its log line and before the tally counts it.
  // A writer that keeps the output for its final report takes it (moves it out of `output`), so
  // that a large output is never held twice; the writers of the formats whose final report reads
  // the outputs from the tally (`RunTally::keep_outputs`) leave it for the driver to keep there.
  [[nodiscard]] virtual WriteResult on_result(const TestDescriptor& descriptor,
                                              const TestVerdict& verdict,
                                              std::optional<std::chrono::nanoseconds> exec_time,
                                              CapturedOutput&& output, const RunTally& tally) = 0;
  // Called once after the last result, when the run was not cut short by an output error or a
  // signal. Whether the run succeeded is the driver's to decide from the tally, not a writer's.
  [[nodiscard]] virtual WriteResult on_run_finish(const RunTally& tally) = 0;
  // Called instead of on_run_finish when a signal ended the run, with the tests that were still
  // running: a format whose report is not complete without an end (a document) completes it with
  // what it has. The others have written everything already.
  [[nodiscard]] virtual WriteResult
  on_run_interrupted(const RunTally& /*tally*/,
                     std::span<const TestDescriptor* const> /*running*/) {
    return {};
  }
};

} // namespace vorn::runner
