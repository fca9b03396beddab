#pragma once

#include "vorn/runner/report/console_text.h"
#include "vorn/runner/report/report_writer.h"
#include "vorn/runner/term/console_sink.h"

#include <cstdint>

namespace vorn::runner {

// The compact console report: one character per test, lines of at most 87 characters each
// ended by a progress mark, failed tests on lines of their own.
class TerseWriter final : public ReportWriter, public ListingWriter {
public:
  // The options' time limits are not used: this report shows no times.
  TerseWriter(ConsoleSink sink, ConsoleWriterOptions options);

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
  [[nodiscard]] WriteResult write_short_result(std::string_view mark, TermColor color);
  void write_progress_mark();

  ConsoleSink sink_;
  ConsoleWriterOptions options_;
  std::uint64_t test_count_ = 0;       // results written so far
  std::uint64_t test_column_ = 0;      // result characters on the current line
  std::uint64_t total_test_count_ = 0; // announced by on_run_start
};

} // namespace vorn::runner
