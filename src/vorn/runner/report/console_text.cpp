/*
 * Builds the text of a console report: name heads, mode words, the section of captured outputs,
 * and the closing summary. The writing functions send their text to the sink they are given and
 * keep no state between calls, so the caller decides the order of the pieces. Only the results
 * section reports an output error itself; nothing here flushes the sink.
 */
#include "vorn/runner/report/console_text.h"

#include "vorn/runner/report/number_format.h"
#include "vorn/runner/report/output_pieces.h"

#include <algorithm>
#include <vector>

namespace vorn::runner {

// Width is counted in bytes, not columns: with a longest name of 10, a 7-byte name gets 3 spaces,
// and a name with multi-byte characters lines up short.
std::string padded_test_name(const TestDescriptor& descriptor, std::size_t longest_name) {
  const TestLabel& label = descriptor.test_name;
  std::string name(label_text(label));
  // The size check also protects the subtraction below, which is unsigned and would wrap for a
  // name longer than the column.
  if (label.form == TestLabel::Form::Aligned && label.padding == LabelPadding::RightPadded &&
      name.size() < longest_name) {
    name.append(longest_name - name.size(), ' ');
  }
  return name;
}

// The order of the checks settles overlaps: an ignored test has no mode word even if it expects a
// panic, and an expected panic wins over either compile mode.
std::optional<std::string_view> test_mode_word(const TestDescriptor& descriptor) {
  if (descriptor.ignored) {
    return std::nullopt;
  }
  if (descriptor.panic_expectation.kind != PanicExpectation::Kind::No) {
    return "should panic";
  }
  if (descriptor.compile_fail_only) {
    return "compile fail";
  }
  if (descriptor.build_only) {
    return "compile";
  }
  return std::nullopt;
}

void write_colored(ConsoleSink& sink, bool use_color, TermColor color, std::string_view word) {
  if (!use_color || !sink.is_styled()) {
    sink.write(word);
    return;
  }
  (void)sink.set_foreground(static_cast<std::uint32_t>(color));
  sink.write(word);
  (void)sink.reset_style();
}

void write_name_head(ConsoleSink& sink, const TestDescriptor& descriptor,
                     std::size_t longest_name) {
  sink.write("test ");
  sink.write(padded_test_name(descriptor, longest_name));
  if (const auto mode = test_mode_word(descriptor)) {
    sink.write(" - ");
    sink.write(*mode);
  }
  sink.write(" ... ");
}

// The title frames the section twice, first above the output blocks and then above the name list,
// so every entry is named in the second part even if it printed nothing.
WriteResult write_results_section(ConsoleSink& sink, std::string_view title,
                                  std::span<const TestWithOutput> entries) {
  std::string header = "\n";
  header += title;
  header += ":\n";
  sink.write(header);

  bool any_output = false;
  for (const TestWithOutput& entry : entries) {
    // An entry with a note but no captured output still gets a block, since the note is written in
    // the same place.
    if (entry.output.empty() && entry.note.empty()) {
      continue;
    }
    // The blank line goes before the first block only, so a section without output has no gap
    // between its two headers.
    if (!any_output) {
      sink.write("\n");
      any_output = true;
    }
    sink.write("---- ");
    sink.write(test_name_of(entry.descriptor));
    sink.write(" stdout ----\n");
    // A failed write ends the section at once, leaving out the remaining blocks and the name list.
    if (WriteResult written = write_repaired_in_pieces(sink, entry.output); !written) {
      return written;
    }
    if (WriteResult written = write_repaired_in_pieces(sink, entry.note); !written) {
      return written;
    }
    sink.write("\n");
  }
  sink.write(header);

  // These are views of the entries' names, sorted in place of the entries, so the output blocks
  // above keep the order in which they were passed.
  std::vector<std::string_view> names;
  names.reserve(entries.size());
  for (const TestWithOutput& entry : entries) {
    names.push_back(test_name_of(entry.descriptor));
  }
  std::ranges::sort(names); // char_traits<char> compares as unsigned bytes
  for (const std::string_view name : names) {
    sink.write("    ");
    sink.write(name);
    sink.write("\n");
  }
  return {};
}

void write_run_start(ConsoleSink& sink, std::uint64_t test_count,
                     std::optional<std::uint64_t> shuffle_seed) {
  std::string line = "\nrunning ";
  line += std::to_string(test_count);
  // Zero takes the plural too: "running 0 tests".
  line += test_count == 1 ? " test" : " tests";
  if (shuffle_seed) {
    line += " (shuffle seed: ";
    line += std::to_string(*shuffle_seed);
    line += ')';
  }
  line += '\n';
  sink.write(line);
}

void write_timeout(ConsoleSink& sink, const TestDescriptor& descriptor) {
  sink.write("test ");
  sink.write(test_name_of(descriptor));
  sink.write(" has been running for over 60 seconds\n");
}

void write_discovered(ConsoleSink& sink, const TestDescriptor& descriptor,
                      std::string_view kind_word) {
  sink.write(test_name_of(descriptor));
  sink.write(": ");
  sink.write(kind_word);
  sink.write("\n");
}

void write_summary(ConsoleSink& sink, bool use_color, const RunTally& tally) {
  sink.write("\ntest result: ");
  // Only failures decide the word, so a run in which every test was ignored or filtered out still
  // ends with "ok".
  if (tally.failed == 0) {
    write_colored(sink, use_color, TermColor::Green, "ok");
  } else {
    write_colored(sink, use_color, TermColor::Red, "FAILED");
  }
  std::string counts = ". ";
  counts += std::to_string(tally.passed);
  counts += " passed; ";
  counts += std::to_string(tally.failed);
  counts += " failed; ";
  counts += std::to_string(tally.ignored);
  counts += " ignored; ";
  counts += std::to_string(tally.measured);
  counts += " measured; ";
  counts += std::to_string(tally.filtered_out);
  counts += " filtered out";
  if (tally.suite_time) {
    counts += "; finished in ";
    counts += format_seconds(*tally.suite_time, 2);
    counts += 's';
  }
  counts += "\n\n";
  sink.write(counts);
}

} // namespace vorn::runner
