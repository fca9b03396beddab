#pragma once

#include "vorn/runner/report/report_writer.h"
#include "vorn/runner/term/console_sink.h"

namespace vorn::runner {

// Reports a run or a listing as JSON lines: one object per event, each written as soon as the
// event arrives, in one piece unless it carries a large output.
class JsonWriter final : public ReportWriter, public ListingWriter {
public:
  explicit JsonWriter(ConsoleSink sink);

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
  WriteResult write_record(const std::string& record);

  ConsoleSink sink_;
};

} // namespace vorn::runner
