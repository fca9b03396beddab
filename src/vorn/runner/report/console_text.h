#pragma once

#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/records/run_options.h"
#include "vorn/runner/records/test_entry_parts.h"
#include "vorn/runner/report/report_writer.h"
#include "vorn/runner/term/console_sink.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn::runner {

// The settings of a console writer, fixed for one run or listing.
struct ConsoleWriterOptions {
  bool use_color = false;        // colour is wanted; it is written only on a styled sink
  std::size_t longest_name = 0;  // the column width of right-padded names
  bool is_multithreaded = false; // more than one test thread: whole lines at each result
  // Present when execution times are reported; colours them (the line-per-test writer only).
  std::optional<TimeLimits> time_limits = std::nullopt;
};

// Standard terminal colour numbers used by the console reports.
enum class TermColor : std::uint32_t { Red = 1, Green = 2, Yellow = 3, Cyan = 6 };

// The descriptor's name; a right-padded aligned name shorter than `longest_name` bytes gets
// spaces up to that width.
[[nodiscard]] std::string padded_test_name(const TestDescriptor& descriptor,
                                           std::size_t longest_name);

// "should panic", "compile fail" or "compile" for tests run in those modes; none when the
// test is ignored or runs normally.
[[nodiscard]] std::optional<std::string_view> test_mode_word(const TestDescriptor& descriptor);

// The descriptor's name, never padded.
[[nodiscard]] inline std::string_view test_name_of(const TestDescriptor& descriptor) {
  return label_text(descriptor.test_name);
}

// Writes `word` in `color` when colour is on and the sink is a terminal, else plainly. Does
// not flush; an error of the terminal's capability strings stays in the sink.
void write_colored(ConsoleSink& sink, bool use_color, TermColor color, std::string_view word);

// "test {name} ... " or "test {name} - {mode} ... ".
void write_name_head(ConsoleSink& sink, const TestDescriptor& descriptor, std::size_t longest_name);

// "\n{title}:\n", the output blocks of the entries that printed something, "\n{title}:\n"
// again and the sorted names. Large outputs are handed to the sink's descriptor in pieces, so
// the section is never built whole in memory; the first output error is returned.
[[nodiscard]] WriteResult write_results_section(ConsoleSink& sink, std::string_view title,
                                                std::span<const TestWithOutput> entries);

// "\nrunning {n} test(s)[ (shuffle seed: {seed})]\n".
void write_run_start(ConsoleSink& sink, std::uint64_t test_count,
                     std::optional<std::uint64_t> shuffle_seed);

// "test {name} has been running for over 60 seconds\n".
void write_timeout(ConsoleSink& sink, const TestDescriptor& descriptor);

// "{name}: {kind}\n".
void write_discovered(ConsoleSink& sink, const TestDescriptor& descriptor,
                      std::string_view kind_word);

// "\ntest result: {ok|FAILED}. {counts}[; finished in {t}s]\n\n". The sections before it are
// the caller's.
void write_summary(ConsoleSink& sink, bool use_color, const RunTally& tally);

} // namespace vorn::runner
