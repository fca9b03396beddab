/*
 * Declares one writer that serves both a listing and a run, with one sink and one set of options
 * for the two. The event handlers flush the sink before they return, while the private helpers
 * only add to the current line.
 */
#pragma once

#include "vorn/runner/report/console_text.h"
#include "vorn/runner/report/report_writer.h"
#include "vorn/runner/term/console_sink.h"

namespace vorn::runner {

// The default console report: one line per test, then the sections and the summary.
class PrettyWriter final : public ReportWriter, public ListingWriter {
public:
  PrettyWriter(ConsoleSink sink, ConsoleWriterOptions options);

  [[nodiscard]] WriteResult on_discovery_start() override;
  [[nodiscard]] WriteResult on_test_discovered(const TestDescriptor& descriptor,
                                               std::string_view kind_word) override;
  [[nodiscard]] WriteResult on_discovery_finish(const ListingCounts& counts) override;
  [[nodiscard]] WriteResult on_run_start(std::uint64_t test_count,
                                         std::optional<std::uint64_t> shuffle_seed) override;
  [[nodiscard]] WriteResult on_test_start(const TestDescriptor& descriptor) override;
  [[nodiscard]] WriteResult on_timeout(const TestDescriptor& descriptor) override;
  [[nodiscard]] WriteResult on_result(const TestDescriptor& descriptor, const TestVerdict& verdict,
                                      std::optional<std::chrono::nanoseconds> exec_time,
                                      CapturedOutput&& output, const RunTally& tally) override;
  [[nodiscard]] WriteResult on_run_finish(const RunTally& tally) override;

private:
  // Adds the verdict without a line break or a flush; on_result does both afterwards.
  void write_verdict(const TestDescriptor& descriptor, const TestVerdict& verdict);
  // Needs options_.time_limits to be set, which on_result checks before the call.
  void write_exec_time(const TestDescriptor& descriptor, std::chrono::nanoseconds time);

  ConsoleSink sink_;
  // is_multithreaded has to stay the same from a test's start to its result, or the name is
  // written twice or not at all.
  ConsoleWriterOptions options_;
};

} // namespace vorn::runner
