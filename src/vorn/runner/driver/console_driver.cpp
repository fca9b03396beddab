#include "vorn/runner/driver/console_driver.h"

#include "vorn/runner/driver/log_file.h"
#include "vorn/runner/engine/run_loop.h"
#include "vorn/runner/engine/selection.h"
#include "vorn/runner/engine/termination_watch.h"
#include "vorn/runner/engine/thread_count.h"
#include "vorn/runner/process/environment_snapshot.h"
#include "vorn/runner/process/signal_name.h"
#include "vorn/runner/report/bench_text.h"
#include "vorn/runner/report/junit_writer.h"
#include "vorn/runner/report/number_format.h"
#include "vorn/runner/report/report_formats.h"
#include "vorn/runner/term/console_sink.h"

#include <cassert>
#include <chrono>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace vorn::runner {

namespace {

// The column width for right-padded names: the name length of the entry of greatest weight,
// benchmarks weighing their name length and everything else 0; the later entry wins ties.
std::size_t longest_name(std::span<const TestEntry> entries) {
  std::size_t best_weight = 0;
  const TestEntry* best = nullptr;
  for (const TestEntry& entry : entries) {
    const std::size_t weight =
        is_benchmark(entry.runnable) ? label_text(entry.descriptor.test_name).size() : 0;
    if (best == nullptr || weight >= best_weight) {
      best_weight = weight;
      best = &entry;
    }
  }
  return best == nullptr ? 0 : label_text(best->descriptor.test_name).size();
}

std::string verdict_log_text(const TestDescriptor& descriptor, const TestVerdict& verdict) {
  struct Visitor {
    const TestDescriptor& descriptor;
    std::string operator()(const verdict::Ok&) const { return "ok"; }
    std::string operator()(const verdict::Failed&) const { return "failed"; }
    std::string operator()(const verdict::FailedWithMessage& failed) const {
      return "failed: " + failed.message;
    }
    std::string operator()(const verdict::Ignored&) const {
      if (descriptor.ignore_reason) {
        return "ignored: " + std::string(descriptor.ignore_reason->view());
      }
      return "ignored";
    }
    std::string operator()(const verdict::Bench& bench) const {
      return format_bench_line(bench.measurement);
    }
    std::string operator()(const verdict::TimedOut&) const {
      return "failed (time limit exceeded)";
    }
  };
  return std::visit(Visitor{descriptor}, verdict);
}

std::string result_log_line(const FinishedTest& test,
                            std::optional<std::chrono::nanoseconds> exec_time) {
  std::string line = verdict_log_text(test.descriptor, test.verdict);
  line += ' ';
  line += label_text(test.descriptor.test_name);
  if (exec_time) {
    line += " <";
    line += format_seconds(*exec_time, 3);
    line += "s>";
  }
  line += '\n';
  return line;
}

// Counts a finished test and keeps what the final report needs of it.
void update_tally(RunTally& tally, FinishedTest&& test) {
  TestWithOutput kept{std::move(test.descriptor),
                      tally.keep_outputs ? std::move(test.output) : CapturedOutput()};
  std::visit(
      [&](auto& verdict) {
        using Verdict = std::decay_t<decltype(verdict)>;
        if constexpr (std::is_same_v<Verdict, verdict::Ok>) {
          ++tally.passed;
          if (tally.show_success_output) { // only the successes section reads them
            tally.successes.push_back(std::move(kept));
          }
        } else if constexpr (std::is_same_v<Verdict, verdict::Failed>) {
          ++tally.failed;
          tally.failures.push_back(std::move(kept));
        } else if constexpr (std::is_same_v<Verdict, verdict::FailedWithMessage>) {
          ++tally.failed;
          kept.note = "note: " + verdict.message;
          tally.failures.push_back(std::move(kept));
        } else if constexpr (std::is_same_v<Verdict, verdict::Ignored>) {
          ++tally.ignored;
          tally.ignores.push_back(std::move(kept));
        } else if constexpr (std::is_same_v<Verdict, verdict::Bench>) {
          ++tally.measured;
        } else {
          ++tally.failed;
          tally.time_limit_failures.push_back(std::move(kept));
        }
      },
      test.verdict);
}

// The run's verdict, decided here and nowhere else: the writers only report it. A time limit
// exceeded counts as a failure in the tally.
bool no_test_failed(const RunTally& tally) {
  return tally.failed == 0;
}

// Hands each event to the console's writer and, when the engine asked for one, the writer of
// the JUnit file.
class RunEventHandler {
public:
  RunEventHandler(ReportWriter& writer, ReportWriter* file_writer, bool console_shows_times,
                  RunTally& tally, const LogFile& log,
                  std::optional<run_event::RunInterrupted>& interrupted)
      : writer_(writer), file_writer_(file_writer), console_shows_times_(console_shows_times),
        tally_(tally), log_(log), interrupted_(interrupted) {}

  WriteResult operator()(RunEvent&& event) {
    return std::visit([this](auto& data) { return handle(data); }, event);
  }

private:
  WriteResult handle(const run_event::FilteredOut& event) {
    tally_.filtered_out = event.count;
    return {};
  }
  WriteResult handle(const run_event::RunStart& event) {
    tally_.total = event.count;
    if (file_writer_ != nullptr) {
      if (WriteResult written = file_writer_->on_run_start(event.count, event.shuffle_seed);
          !written) {
        return written;
      }
    }
    return writer_.on_run_start(event.count, event.shuffle_seed);
  }
  WriteResult handle(const run_event::TestStart& event) {
    return writer_.on_test_start(*event.descriptor);
  }
  WriteResult handle(const run_event::TimeoutWarning& event) {
    return writer_.on_timeout(*event.descriptor);
  }
  WriteResult handle(run_event::RunInterrupted& event) {
    interrupted_ = std::move(event);
    return {};
  }
  WriteResult handle(run_event::TestFinished& event) {
    FinishedTest& test = event.test;
    // Measured for the JUnit file alone, the times stay out of what the console shows.
    const std::optional<std::chrono::nanoseconds> shown_time =
        console_shows_times_ ? test.exec_time : std::nullopt;
    if (log_.is_open()) {
      if (WriteResult written = log_.write(result_log_line(test, shown_time)); !written) {
        return written;
      }
    }
    if (file_writer_ != nullptr) {
      // A second handle only on an output the document shows (its file, if any, is shared, not
      // copied): the console's writer may take the output.
      CapturedOutput file_output = junit_shows_output(test.verdict, tally_.show_success_output)
                                       ? test.output.share()
                                       : CapturedOutput();
      if (WriteResult written = file_writer_->on_result(
              test.descriptor, test.verdict, test.exec_time, std::move(file_output), tally_);
          !written) {
        return written;
      }
    }
    // The writer may take the output; update_tally keeps it only for the formats whose writers
    // leave it.
    if (WriteResult written = writer_.on_result(test.descriptor, test.verdict, shown_time,
                                                std::move(test.output), tally_);
        !written) {
      return written;
    }
    update_tally(tally_, std::move(test));
    return {};
  }

  ReportWriter& writer_;
  ReportWriter* file_writer_;
  bool console_shows_times_;
  RunTally& tally_;
  const LogFile& log_;
  std::optional<run_event::RunInterrupted>& interrupted_;
};

// The line on standard error that says why the run stopped and names the tests it left running.
std::string interrupted_run_text(const RunOptions& options, int signal,
                                 const run_event::RunInterrupted& event) {
  const std::span<const TestDescriptor* const> running = event.running;
  std::string text;
  if (event.timed_out != nullptr) {
    text = "error: test ";
    text += label_text(event.timed_out->test_name);
    text += " did not finish within " + options.finish_limit->seconds_text + " s (" +
            variable_name(EnvironmentVariable::FinishLimit) +
            "); a thread cannot be stopped, so the run ends here";
    if (running.empty()) {
      return text + "\n";
    }
  } else {
    text = "error: the run was terminated by " + describe_signal(signal);
    if (running.empty()) {
      return text + "; no test was running\n";
    }
  }
  text += "; tests still running:\n";
  for (const TestDescriptor* descriptor : running) {
    text += "    ";
    text += label_text(descriptor->test_name);
    text += '\n';
  }
  return text;
}

// Completes every report of an interrupted run with what it has.
WriteResult finish_interrupted(const RunOptions& options, ReportWriter& writer,
                               JunitOutputFile* junit_file, const RunTally& tally, int signal,
                               const run_event::RunInterrupted& event) {
  const std::span<const TestDescriptor* const> running = event.running;
  (void)write_all(STDERR_FILENO, interrupted_run_text(options, signal, event));
  if (junit_file != nullptr) {
    if (WriteResult written = junit_file->writer().on_run_interrupted(tally, running); !written) {
      return written;
    }
    if (WriteResult committed = junit_file->commit(); !committed) {
      return committed;
    }
  }
  return writer.on_run_interrupted(tally, running);
}

} // namespace

std::expected<RunOutcome, std::error_code> console_run(const RunOptions& options,
                                                       std::span<const TestEntry> entries,
                                                       JunitOutputFile* junit_file,
                                                       TestProcesses* processes) {
  const std::size_t name_width = longest_name(entries);
  // Resolved once: the variable and the control group are read here and nowhere else.
  const std::size_t threads = resolve_thread_count(options);
  const ReportFormatSpec& format = report_format_named(options.report_format);
  std::unique_ptr<ReportWriter> writer =
      format.make_run_writer(ConsoleWriterOptions{.use_color = decide_use_color(options),
                                                  .longest_name = name_width,
                                                  .is_multithreaded = threads > 1,
                                                  .time_limits = options.time_limits});

  auto log = LogFile::open(options.log_file);
  if (!log) {
    return std::unexpected(log.error());
  }
  ReportWriter* const file_writer = junit_file != nullptr ? &junit_file->writer() : nullptr;
  RunTally tally;
  tally.show_success_output = options.entry_options.show_success_output;
  tally.keep_outputs = format.reads_outputs_from_tally;
  const auto start = std::chrono::steady_clock::now();

  std::optional<run_event::RunInterrupted> interrupted;
  RunEventSink sink = RunEventHandler(*writer, file_writer, options.time_limits.has_value(), tally,
                                      *log, interrupted);
  TerminationWatch watch;
  if (WriteResult ran = run_selected(options, threads, entries, sink, &watch, processes); !ran) {
    return std::unexpected(ran.error());
  }
  tally.suite_time = std::chrono::steady_clock::now() - start;
  if (interrupted) {
    // After a signal its default action is back: a second one ends the process at once. A run
    // stopped by a time limit ends as a failed run.
    const int signal = interrupted->timed_out != nullptr ? 0 : watch.received_signal();
    if (WriteResult finished =
            finish_interrupted(options, *writer, junit_file, tally, signal, *interrupted);
        !finished) {
      return std::unexpected(finished.error());
    }
    return RunOutcome{.passed = false, .terminating_signal = signal};
  }
  assert(options.stop_at_first_failure ||
         tally.passed + tally.failed + tally.ignored + tally.measured == tally.total);
  // The engine's file first: the console failing to take its summary must not lose it.
  if (junit_file != nullptr) {
    if (WriteResult finished = file_writer->on_run_finish(tally); !finished) {
      return std::unexpected(finished.error());
    }
    if (WriteResult committed = junit_file->commit(); !committed) {
      return std::unexpected(committed.error());
    }
  }
  if (WriteResult finished = writer->on_run_finish(tally); !finished) {
    return std::unexpected(finished.error());
  }
  // A signal that came after the last test still ends the process, once the reports are done.
  watch.stop();
  return RunOutcome{.passed = no_test_failed(tally), .terminating_signal = watch.received_signal()};
}

WriteResult console_list(const RunOptions& options, std::span<const TestEntry> entries) {
  std::unique_ptr<ListingWriter> writer =
      report_format_named(options.report_format).make_listing_writer();
  auto log = LogFile::open(options.log_file);
  if (!log) {
    return std::unexpected(log.error());
  }
  if (WriteResult started = writer->on_discovery_start(); !started) {
    return started;
  }
  ListingCounts counts;
  for (const TestEntry& entry : select_tests(options, entries)) {
    const bool benchmark = is_benchmark(entry.runnable);
    const std::string_view kind_word = benchmark ? "benchmark" : "test";
    ++(benchmark ? counts.benchmarks : counts.tests);
    if (entry.descriptor.ignored) {
      ++counts.ignored;
    }
    if (WriteResult listed = writer->on_test_discovered(entry.descriptor, kind_word); !listed) {
      return listed;
    }
    if (log->is_open()) {
      std::string line(kind_word);
      line += ' ';
      line += label_text(entry.descriptor.test_name);
      line += '\n';
      if (WriteResult logged = log->write(line); !logged) {
        return logged;
      }
    }
  }
  return writer->on_discovery_finish(counts);
}

} // namespace vorn::runner
