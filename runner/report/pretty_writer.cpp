/*
 * Prints a run as one readable line per test, followed by the collected outputs and a summary. The
 * caller reports events in the order of the run, and each handler formats its text into the sink
 * and then flushes it, so that progress shows as it happens and a write error reaches the caller.
 * Whether tests run in parallel decides when a test's name is written: at its start or together
 * with its result. Time limits, when given, also colour the execution times.
 */
#include "runner/report/pretty_writer.h"

#include "runner/report/bench_text.h"
#include "runner/report/console_text.h"
#include "runner/report/number_format.h"

#include <utility>
#include <variant>

namespace vorn::runner {

PrettyWriter::PrettyWriter(ConsoleSink sink, bool use_color, std::size_t longest_name,
                           bool is_multithreaded, std::optional<TimeLimits> time_limits)
    : sink_(std::move(sink)), use_color_(use_color), longest_name_(longest_name),
      is_multithreaded_(is_multithreaded), time_limits_(std::move(time_limits)) {}

WriteResult PrettyWriter::on_discovery_start() {
  return sink_.flush();
}

WriteResult PrettyWriter::on_test_discovered(const TestDescriptor& descriptor,
                                             std::string_view kind_word) {
  write_discovered(sink_, descriptor, kind_word);
  return sink_.flush();
}

namespace {

// Adds a plain "s" unless the count is exactly one: "0 tests", "1 test", "2 tests".
std::string count_phrase(std::uint64_t count, std::string_view noun) {
  std::string phrase = std::to_string(count);
  phrase += ' ';
  phrase += noun;
  if (count != 1) {
    phrase += 's';
  }
  return phrase;
}

} // namespace

WriteResult PrettyWriter::on_discovery_finish(const ListingCounts& counts) {
  std::string text;
  // The blank line sets the totals apart from the listed tests, so it is left out when nothing was
  // listed.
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
  // With one test at a time, the name goes out before the test runs and its verdict later
  // completes the same line. In parallel runs other tests' output could come between the two, so
  // on_result writes both. The two conditions must stay opposite, or names appear twice or not at
  // all.
  if (!is_multithreaded_) {
    write_name_head(sink_, descriptor, longest_name_);
  }
  return sink_.flush();
}

WriteResult PrettyWriter::on_timeout(const TestDescriptor& descriptor) {
  write_timeout(sink_, descriptor);
  return sink_.flush();
}

// Writes only the verdict's words, without a line end, because on_result may still add the
// execution time.
WriteResult PrettyWriter::write_verdict(const TestDescriptor& descriptor,
                                        const TestVerdict& verdict) {
  if (std::holds_alternative<verdict::Ok>(verdict)) {
    return write_colored(sink_, use_color_, TermColor::Green, "ok");
  }
  if (std::holds_alternative<verdict::Failed>(verdict) ||
      std::holds_alternative<verdict::FailedWithMessage>(verdict)) {
    return write_colored(sink_, use_color_, TermColor::Red, "FAILED");
  }
  if (std::holds_alternative<verdict::Ignored>(verdict)) {
    if (descriptor.ignore_reason) {
      std::string word = "ignored, ";
      word += descriptor.ignore_reason->view();
      return write_colored(sink_, use_color_, TermColor::Yellow, word);
    }
    return write_colored(sink_, use_color_, TermColor::Yellow, "ignored");
  }
  if (const auto* bench = std::get_if<verdict::Bench>(&verdict)) {
    if (auto word = write_colored(sink_, use_color_, TermColor::Cyan, "bench"); !word) {
      return word;
    }
    sink_.write(": ");
    sink_.write(format_bench_line(bench->measurement));
    return {};
  }
  // Reached by whatever verdict no branch above has handled, so a new kind of verdict needs its
  // own branch or it is shown as a time-limit failure.
  return write_colored(sink_, use_color_, TermColor::Red, "FAILED (time limit exceeded)");
}

WriteResult PrettyWriter::write_exec_time(const TestDescriptor& descriptor,
                                          std::chrono::nanoseconds time) {
  // Needs time_limits_ to hold a value; on_result checks this before the call.
  const LimitPair limits = limits_for(*time_limits_, descriptor.kind);
  std::string text = format_seconds(time, 3);
  text += 's';
  sink_.write(" <");
  // Starts out as success, which is what the uncoloured branch returns.
  WriteResult written;
  // The critical limit is tested first, since a time that reaches both limits must show red rather
  // than yellow.
  if (reaches_limit(time, limits.critical_after)) {
    written = write_colored(sink_, use_color_, TermColor::Red, text);
  } else if (reaches_limit(time, limits.warn_after)) {
    written = write_colored(sink_, use_color_, TermColor::Yellow, text);
  } else {
    sink_.write(text);
  }
  if (written) {
    sink_.write(">");
  }
  return written;
}

WriteResult PrettyWriter::on_result(const TestDescriptor& descriptor, const TestVerdict& verdict,
                                    std::optional<std::chrono::nanoseconds> exec_time,
                                    std::string_view, const RunTally&) {
  if (is_multithreaded_) {
    write_name_head(sink_, descriptor, longest_name_);
  }
  // A failed write ends the line here; the time, the line end and the flush are skipped and the
  // error goes to the caller.
  if (auto written = write_verdict(descriptor, verdict); !written) {
    return written;
  }
  if (exec_time && time_limits_) {
    if (auto written = write_exec_time(descriptor, *exec_time); !written) {
      return written;
    }
  }
  sink_.write("\n");
  return sink_.flush();
}

// The value tells whether the run passed, while an error means that the report could not be
// written. These are separate outcomes: a run with failed tests still returns a value, false.
std::expected<bool, std::error_code> PrettyWriter::on_run_finish(const RunTally& tally) {
  const auto section = [&](std::string_view title, std::span<const TestWithOutput> entries) {
    return write_results_section(sink_, title, entries);
  };
  if (tally.show_success_output) {
    if (auto written = section("successes", tally.successes); !written) {
      return std::unexpected(written.error());
    }
  }
  if (tally.failed > 0) {
    // The failed count may be above zero while one of the lists is empty, so each section is
    // written only when it has entries and no bare heading appears.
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
  if (auto summary = write_summary(sink_, use_color_, tally); !summary) {
    return std::unexpected(summary.error());
  }
  // Flushes before the result is returned, so that a summary that could not be written counts as
  // an error and not as a passed run.
  if (auto flushed = sink_.flush(); !flushed) {
    return std::unexpected(flushed.error());
  }
  return tally.failed == 0;
}

} // namespace vorn::runner
