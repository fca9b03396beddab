#pragma once

#include "vorn/runner/report/report_writer.h"
#include "vorn/runner/term/console_sink.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace vorn::runner {

// A finished test kept until the document is written.
struct StoredResult {
  TestDescriptor descriptor;
  TestVerdict verdict;
  std::chrono::nanoseconds duration{0}; // zero when no execution time was measured
  CapturedOutput output;                // the captured bytes when the document shows them
};

// The class word of unit tests whose name has no "::" path.
inline constexpr std::string_view kTopLevelClassWord = "tests";

// The (class name, test name) pair of a test case, derived from the name by the test's kind.
std::pair<std::string, std::string> split_class_name(const TestDescriptor& descriptor);

// Whether the document shows a result's output: for failures with a message or an assertion,
// and for passing tests with --show-output.
[[nodiscard]] bool junit_shows_output(const TestVerdict& verdict, bool show_success_output);

// Reports a run as one JUnit-style XML document: the declaration when the run starts, the
// rest when it finishes, handed out test case by test case and large outputs in pieces. Only the
// outputs that the document shows are kept until then, taken from the driver rather than copied.
// Running out of memory anywhere in it is the output error ENOMEM, never an exception.
class JunitWriter final : public ReportWriter {
public:
  explicit JunitWriter(ConsoleSink sink);

  [[nodiscard]] WriteResult on_run_start(std::uint64_t test_count,
                                         std::optional<std::uint64_t> shuffle_seed) override;
  [[nodiscard]] WriteResult on_result(const TestDescriptor& descriptor, const TestVerdict& verdict,
                                      std::optional<std::chrono::nanoseconds> exec_time,
                                      CapturedOutput&& output, const RunTally& tally) override;
  [[nodiscard]] WriteResult on_run_finish(const RunTally& tally) override;
  // The document with what finished, and each test still running as an error.
  [[nodiscard]] WriteResult
  on_run_interrupted(const RunTally& tally,
                     std::span<const TestDescriptor* const> running) override;

private:
  // `running` is there when a signal ended the run.
  WriteResult write_document(const RunTally& tally,
                             std::optional<std::span<const TestDescriptor* const>> running);
  WriteResult write_test_case(const StoredResult& result, bool show_output);
  // Ends the run for lack of memory: the sink keeps the error, writes out what came before it
  // and reports it.
  WriteResult stop_out_of_memory();

  ConsoleSink sink_;
  std::vector<StoredResult> results_;
};

} // namespace vorn::runner
