#pragma once

#include "vorn/runner/report/console_text.h"
#include "vorn/runner/report/report_writer.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vorn::runner {

// One report format: a row of the table that the command line, the help text and the console
// driver read. A new format is a row here and a writer of its own.
struct ReportFormatSpec {
  std::string_view name; // the value of --format
  std::string_view help; // its line in the help text of --format
  // Accepted only with -Z unstable-options.
  bool gated = false;
  // The final report shows the outputs that the driver keeps in the tally
  // (`RunTally::keep_outputs`); the other writers take what they need in `on_result`.
  bool reads_outputs_from_tally = false;
  // The writer of a run on standard output.
  std::unique_ptr<ReportWriter> (*make_run_writer)(ConsoleWriterOptions options) = nullptr;
  // The writer of a listing (--list) on standard output; a format with no listing of its own
  // lists as another format does.
  std::unique_ptr<ListingWriter> (*make_listing_writer)() = nullptr;
};

// Every format, the default (pretty) first, in the order the help text lists them.
[[nodiscard]] std::span<const ReportFormatSpec> report_formats();

// The format of that name; none for a name that is not in the table.
[[nodiscard]] const ReportFormatSpec* find_report_format(std::string_view name);

// The format of that name, or the default one when there is none of that name.
[[nodiscard]] const ReportFormatSpec& report_format_named(std::string_view name);

// The names of every format: "pretty, terse, json or junit" with `last_separator` " or ", or
// "pretty|terse|json|junit" when both separators are "|".
[[nodiscard]] std::string joined_format_names(std::string_view separator,
                                              std::string_view last_separator);

} // namespace vorn::runner
