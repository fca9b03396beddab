/*
 * Gives report tests a place to capture output and ready-made inputs to feed a writer. A sink made
 * from an OutputFile sends its bytes to a memory-backed descriptor, and text() reads them back for
 * comparison. The builders fill in descriptors and measurements, and finish() passes one result to
 * the writer before adding it to the caller's tally. That tally is carried from call to call, so
 * results build up in the order they are finished.
 */
#pragma once

#include "vorn/runner/records/run_events.h"
#include "vorn/runner/records/test_entry_parts.h"
#include "vorn/runner/report/report_writer.h"
#include "vorn/runner/term/console_sink.h"

#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace vorn::runner::testing {

// An in-memory file that a writer's sink writes to, read back whole.
class OutputFile {
public:
  OutputFile() : fd_(::memfd_create("report-output", 0)) {}
  ~OutputFile() { ::close(fd_); }
  // A copy would close the same descriptor a second time in its destructor.
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int fd() const { return fd_; }
  ConsoleSink plain_sink() const { return ConsoleSink::plain(fd_); }

  std::string text() const {
    std::string all;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
      // pread takes its own offset and leaves the file position alone, so reading between writes
      // does not move the place where the next write lands.
      const ssize_t got = ::pread(fd_, buffer, sizeof buffer, offset);
      // Zero marks the end of the file; a failed read also stops here and returns what was
      // gathered so far.
      if (got <= 0) {
        return all;
      }
      all.append(buffer, static_cast<std::size_t>(got));
      offset += got;
    }
  }

private:
  int fd_;
};

// A sink whose writes fail with EBADF.
inline ConsoleSink broken_sink() {
  return ConsoleSink::plain(-1);
}

inline TestDescriptor make_test(std::string name, TestKind kind = TestKind::Unknown) {
  TestDescriptor descriptor;
  descriptor.test_name = TestLabel::owned(std::move(name));
  descriptor.kind = kind;
  return descriptor;
}

inline TestDescriptor make_ignored(std::string name, std::optional<std::string> reason) {
  TestDescriptor descriptor = make_test(std::move(name));
  descriptor.ignored = true;
  if (reason) {
    descriptor.ignore_reason = StoredText(std::move(*reason));
  }
  return descriptor;
}

inline BenchMeasurement make_bench(double median, double min, double max, double sum,
                                   std::uint64_t mb_per_second) {
  BenchMeasurement measurement;
  measurement.summary.median = median;
  measurement.summary.min = min;
  measurement.summary.max = max;
  measurement.summary.sum = sum;
  measurement.mb_per_second = mb_per_second;
  return measurement;
}

// Feeds one result to the writer and counts it in the tally the way the console driver does.
inline WriteResult finish(ReportWriter& writer, RunTally& tally, const TestDescriptor& descriptor,
                          const TestVerdict& verdict, std::string output = {},
                          std::optional<std::chrono::nanoseconds> time = std::nullopt) {
  // The writer runs before the counting below, so it sees the tally as it stood without this
  // result.
  WriteResult result = writer.on_result(descriptor, verdict, time, CapturedOutput(output), tally);
  if (std::holds_alternative<verdict::Ok>(verdict)) {
    ++tally.passed;
    tally.successes.emplace_back(descriptor, CapturedOutput(output));
  } else if (const auto* failed = std::get_if<verdict::FailedWithMessage>(&verdict)) {
    ++tally.failed;
    // Output "out\n" with message "boom" is stored as "out\nnote: boom", while the writer was
    // given "out\n" as the captured output.
    tally.failures.emplace_back(descriptor, CapturedOutput(output + "note: " + failed->message));
  } else if (std::holds_alternative<verdict::Failed>(verdict)) {
    ++tally.failed;
    tally.failures.emplace_back(descriptor, CapturedOutput(output));
  } else if (std::holds_alternative<verdict::Ignored>(verdict)) {
    ++tally.ignored;
    tally.ignores.emplace_back(descriptor, CapturedOutput(output));
  } else if (std::holds_alternative<verdict::Bench>(verdict)) {
    ++tally.measured;
  } else {
    // The remaining verdicts count as failed but go to their own list, so the failed count can
    // exceed the size of failures.
    ++tally.failed;
    tally.time_limit_failures.emplace_back(descriptor, CapturedOutput(output));
  }
  return result;
}

} // namespace vorn::runner::testing
