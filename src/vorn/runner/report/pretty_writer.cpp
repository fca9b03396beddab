/*
 * Turns the events of a listing or a run into console text, flushing at the end of each event. In
 * a run, a test's line is built from a name head, a verdict and, when a time was measured and
 * limits are set, a duration. The threading option decides which event writes the name head, so
 * the start and result handlers must agree on it. After the last result, the outputs kept in the
 * tally are printed in sections and the summary closes the report.
 */
#include "vorn/runner/report/pretty_writer.h"

#include "vorn/runner/report/bench_text.h"
#include "vorn/runner/report/console_text.h"
#include "vorn/runner/report/number_format.h"

#include <utility>
#include <variant>

namespace vorn::runner {

PrettyWriter::PrettyWriter(ConsoleSink sink, ConsoleWriterOptions options)
    : sink_(std::move(sink)), options_(options) {}

WriteResult PrettyWriter::on_discovery_start() {
  return sink_.flush();
}

WriteResult PrettyWriter::on_test_discovered(const TestDescriptor& descriptor,
                                             std::string_view kind_word) {
  write_discovered(sink_, descriptor, kind_word);
  return sink_.flush();
}

namespace {

std::string count_phrase(std::uint64_t count, std::string_view noun) {
  std::string phrase = std::to_string(count);
  phrase += ' ';
  phrase += noun;
  // Zero takes the plural too: 0 gives "0 tests", 1 gives "1 test".
  if (count != 1) {
    phrase += 's';
  }
  return phrase;
}

} // namespace

WriteResult PrettyWriter::on_discovery_finish(const ListingCounts& counts) {
  std::string text;
  // The blank line parts the counts from the tests listed above, so an empty listing starts
  // straight with "0 tests, 0 benchmarks".
  if (counts.tests != 0 || counts.benchmarks != 0) {
    text += '\n';
  }
  text += count_phrase(counts.tests, "test");
  text += ", ";
  text += count_phrase(counts.benchmarks, "benchmark");
  text += '\n';
  sink_.write(text);
  return sink_.flush();
}

WriteResult PrettyWriter::on_run_start(std::uint64_t test_count,
                                       std::optional<std::uint64_t> shuffle_seed) {
  write_run_start(sink_, test_count, shuffle_seed);
  return sink_.flush();
}

WriteResult PrettyWriter::on_test_start(const TestDescriptor& descriptor) {
  // With one test at a time the name can appear before the verdict is known, and on_result
  // completes the same line. With several threads, another test's result could land in between, so
  // the name waits for on_result.
  if (!options_.is_multithreaded) {
    write_name_head(sink_, descriptor, options_.longest_name);
  }
  return sink_.flush();
}

WriteResult PrettyWriter::on_timeout(const TestDescriptor& descriptor) {
  write_timeout(sink_, descriptor);
  return sink_.flush();
}

void PrettyWriter::write_verdict(const TestDescriptor& descriptor, const TestVerdict& verdict) {
  const bool use_color = options_.use_color;
  if (std::holds_alternative<verdict::Ok>(verdict)) {
    write_colored(sink_, use_color, TermColor::Green, "ok");
  } else if (std::holds_alternative<verdict::Failed>(verdict) ||
             std::holds_alternative<verdict::FailedWithMessage>(verdict)) {
    write_colored(sink_, use_color, TermColor::Red, "FAILED");
  } else if (std::holds_alternative<verdict::Ignored>(verdict)) {
    if (descriptor.ignore_reason) {
      std::string word = "ignored, ";
      word += descriptor.ignore_reason->view();
      write_colored(sink_, use_color, TermColor::Yellow, word);
    } else {
      write_colored(sink_, use_color, TermColor::Yellow, "ignored");
    }
  } else if (const auto* bench = std::get_if<verdict::Bench>(&verdict)) {
    write_colored(sink_, use_color, TermColor::Cyan, "bench");
    sink_.write(": ");
    sink_.write(format_bench_line(bench->measurement));
  } else {
    // Reached by whatever verdict is not tested above, so a new alternative needs a branch of its
    // own or it prints as an exceeded time limit.
    write_colored(sink_, use_color, TermColor::Red, "FAILED (time limit exceeded)");
  }
}

// " <{seconds}s>", the whole text in the colour of the limit that the time reaches.
void PrettyWriter::write_exec_time(const TestDescriptor& descriptor,
                                   std::chrono::nanoseconds time) {
  const LimitPair limits = limits_for(*options_.time_limits, descriptor.kind);
  std::string text = " <";
  // Rounded to milliseconds: 1,234,567,890 ns gives " <1.235s>".
  text += format_seconds(time, 3);
  text += "s>";
  // The critical limit is tested first, since a time that reaches it would normally reach the
  // warning limit too and come out yellow.
  if (reaches_limit(time, limits.critical_after)) {
    write_colored(sink_, options_.use_color, TermColor::Red, text);
  } else if (reaches_limit(time, limits.warn_after)) {
    write_colored(sink_, options_.use_color, TermColor::Yellow, text);
  } else {
    sink_.write(text);
  }
}

// The captured output is left unmoved, so that the driver can keep it in the tally, where
// on_run_finish finds it.
WriteResult PrettyWriter::on_result(const TestDescriptor& descriptor, const TestVerdict& verdict,
                                    std::optional<std::chrono::nanoseconds> exec_time,
                                    CapturedOutput&&, const RunTally&) {
  if (options_.is_multithreaded) {
    write_name_head(sink_, descriptor, options_.longest_name);
  }
  write_verdict(descriptor, verdict);
  if (exec_time && options_.time_limits) {
    write_exec_time(descriptor, *exec_time);
  }
  sink_.write("\n");
  return sink_.flush();
}

WriteResult PrettyWriter::on_run_finish(const RunTally& tally) {
  const auto section = [&](std::string_view title, std::span<const TestWithOutput> entries) {
    return write_results_section(sink_, title, entries);
  };
  // Depends on the option alone: this section is requested even when tests failed or the list is
  // empty, while the failure sections are skipped when empty.
  if (tally.show_success_output) {
    if (auto written = section("successes", tally.successes); !written) {
      return std::unexpected(written.error());
    }
  }
  if (tally.failed > 0) {
    if (!tally.failures.empty()) {
      if (auto written = section("failures", tally.failures); !written) {
        return std::unexpected(written.error());
      }
    }
    if (!tally.time_limit_failures.empty()) {
      if (auto written = section("failures (time limit exceeded)", tally.time_limit_failures);
          !written) {
        return std::unexpected(written.error());
      }
    }
  }
  write_summary(sink_, options_.use_color, tally);
  return sink_.flush();
}

} // namespace vorn::runner
