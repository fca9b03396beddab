/*
 * Turns the runner's events into compact console text. The callbacks queue text in sink_ and
 * finish by flushing it, so a failed write is returned by the event that met it. on_run_start has
 * to come before the results, because the progress marks print the total stored there. Passed and
 * ignored tests go through write_short_result, which advances both counters and closes a full
 * line, while benchmarks and failures write longer text.
 */
#include "vorn/runner/report/terse_writer.h"

#include "vorn/runner/report/bench_text.h"

#include <utility>
#include <variant>

namespace vorn::runner {

namespace {
// A line holds at most this many result characters before its progress mark.
constexpr std::uint64_t kLineWidth = 87;
} // namespace

TerseWriter::TerseWriter(ConsoleSink sink, ConsoleWriterOptions options)
    : sink_(std::move(sink)), options_(options) {}

WriteResult TerseWriter::on_discovery_start() {
  return sink_.flush();
}

WriteResult TerseWriter::on_test_discovered(const TestDescriptor& descriptor,
                                            std::string_view kind_word) {
  write_discovered(sink_, descriptor, kind_word);
  return sink_.flush();
}

WriteResult TerseWriter::on_discovery_finish(const ListingCounts&) {
  return sink_.flush();
}

WriteResult TerseWriter::on_run_start(std::uint64_t test_count,
                                      std::optional<std::uint64_t> shuffle_seed) {
  total_test_count_ = test_count;
  write_run_start(sink_, test_count, shuffle_seed);
  return sink_.flush();
}

WriteResult TerseWriter::on_test_start(const TestDescriptor& descriptor) {
  const TestLabel& label = descriptor.test_name;
  // Naming the test before its result makes sense only when tests run one at a time; with several
  // threads another test's output could land between the name and the result. on_result then
  // writes the name itself for a benchmark.
  if (!options_.is_multithreaded && label.form == TestLabel::Form::Aligned &&
      label.padding == LabelPadding::RightPadded) {
    write_name_head(sink_, descriptor, options_.longest_name);
  }
  return sink_.flush();
}

WriteResult TerseWriter::on_timeout(const TestDescriptor& descriptor) {
  write_timeout(sink_, descriptor);
  return sink_.flush();
}

// Ends the current line with the count so far, such as " 87/200" after the first full line of 200
// tests. Resetting the column here lets the failure path close a partly filled line in the same
// way.
void TerseWriter::write_progress_mark() {
  std::string mark = " ";
  mark += std::to_string(test_count_);
  mark += '/';
  mark += std::to_string(total_test_count_);
  mark += '\n';
  sink_.write(mark);
  test_column_ = 0;
}

WriteResult TerseWriter::write_short_result(std::string_view mark, TermColor color) {
  write_colored(sink_, options_.use_color, color, mark);
  ++test_count_;
  ++test_column_;
  // The remainder reaches 87 on the 87th character, after which the mark resets the column to 0.
  // The count is raised first so that the mark includes the result just written.
  if (test_column_ % (kLineWidth + 1) == kLineWidth) {
    write_progress_mark();
  }
  return sink_.flush();
}

WriteResult TerseWriter::on_result(const TestDescriptor& descriptor, const TestVerdict& verdict,
                                   std::optional<std::chrono::nanoseconds>, CapturedOutput&&,
                                   const RunTally&) {
  if (std::holds_alternative<verdict::Ok>(verdict)) {
    return write_short_result(".", TermColor::Green);
  }
  if (std::holds_alternative<verdict::Ignored>(verdict)) {
    return write_short_result("i", TermColor::Yellow);
  }
  if (const auto* bench = std::get_if<verdict::Bench>(&verdict)) {
    if (options_.is_multithreaded) {
      write_name_head(sink_, descriptor, options_.longest_name);
    }
    write_colored(sink_, options_.use_color, TermColor::Cyan, "bench");
    sink_.write(": ");
    sink_.write(format_bench_line(bench->measurement));
    sink_.write("\n");
    return sink_.flush();
  }
  // Failed, FailedWithMessage and TimedOut: the test gets a line of its own.
  if (test_column_ != 0) {
    // The mark comes before the count is raised, so it covers the results already on that line: a
    // failure after four dots in a run of 200 closes them with " 4/200". At column 0 there is
    // nothing to close.
    write_progress_mark();
  }
  ++test_count_;
  sink_.write(test_name_of(descriptor));
  sink_.write(" --- ");
  write_colored(sink_, options_.use_color, TermColor::Red, "FAILED");
  sink_.write("\n");
  return sink_.flush();
}

WriteResult TerseWriter::on_run_finish(const RunTally& tally) {
  if (tally.show_success_output) {
    if (auto written = write_results_section(sink_, "successes", tally.successes); !written) {
      return std::unexpected(written.error());
    }
  }
  if (tally.failed > 0 && !tally.failures.empty()) {
    if (auto written = write_results_section(sink_, "failures", tally.failures); !written) {
      return std::unexpected(written.error());
    }
  }
  write_summary(sink_, options_.use_color, tally);
  // The size test must come before front(), which needs a non-empty list.
  if (total_test_count_ == 1 && tally.ignores.size() == 1 &&
      tally.ignores.front().descriptor.ignore_reason) {
    const TestDescriptor& ignored = tally.ignores.front().descriptor;
    sink_.write("test: ");
    sink_.write(test_name_of(ignored));
    sink_.write(", ignore_message: ");
    sink_.write(ignored.ignore_reason->view());
    sink_.write("\n\n");
  }
  return sink_.flush();
}

} // namespace vorn::runner
