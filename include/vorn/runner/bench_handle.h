#pragma once

#include <cstdint>
#include <optional>

namespace vorn::runner {

// Statistics of nanoseconds-per-iteration samples.
struct SampleSummary {
  double sum = 0;
  double min = 0;
  double max = 0;
  double mean = 0;
  double median = 0;
  double var = 0;
  double std_dev = 0;
  double std_dev_pct = 0;
  double median_abs_dev = 0;
  double median_abs_dev_pct = 0;
  double quartiles[3] = {0, 0, 0};
  double iqr = 0;
};

// The timing object handed to a benchmark function; the runner reads summary and bytes back.
struct BenchHandle {
  enum class Mode : std::uint8_t { Automatic, Single };

  Mode mode = Mode::Automatic;
  std::optional<SampleSummary> summary;
  std::uint64_t bytes = 0; // bytes processed per iteration
};

} // namespace vorn::runner
