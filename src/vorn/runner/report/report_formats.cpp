#include "vorn/runner/report/report_formats.h"

#include "vorn/runner/report/json_writer.h"
#include "vorn/runner/report/junit_writer.h"
#include "vorn/runner/report/pretty_writer.h"
#include "vorn/runner/report/terse_writer.h"
#include "vorn/runner/term/console_sink.h"

#include <array>
#include <utility>

namespace vorn::runner {

namespace {

// The terminal entry matters only when colour can be written.
ConsoleSink console_sink_for(const ConsoleWriterOptions& options) {
  return options.use_color ? open_console_sink() : ConsoleSink::plain();
}

// The writers of the console formats: coloured when colour is wanted.
template <class Writer>
std::unique_ptr<ReportWriter> console_run_writer(ConsoleWriterOptions options) {
  ConsoleSink sink = console_sink_for(options);
  return std::make_unique<Writer>(std::move(sink), options);
}

// A console listing has no colour, no padding and one line per test as it is found.
template <class Writer> std::unique_ptr<ListingWriter> console_listing_writer() {
  return std::make_unique<Writer>(ConsoleSink::plain(), ConsoleWriterOptions{});
}

// The writers of the structured formats, which never colour.
template <class Writer>
std::unique_ptr<ReportWriter> plain_run_writer(ConsoleWriterOptions /*options*/) {
  return std::make_unique<Writer>(ConsoleSink::plain());
}

template <class Writer> std::unique_ptr<ListingWriter> plain_listing_writer() {
  return std::make_unique<Writer>(ConsoleSink::plain());
}

constexpr std::array kFormats{
    ReportFormatSpec{.name = "pretty",
                     .help = "Print verbose output",
                     .reads_outputs_from_tally = true,
                     .make_run_writer = console_run_writer<PrettyWriter>,
                     .make_listing_writer = console_listing_writer<PrettyWriter>},
    ReportFormatSpec{.name = "terse",
                     .help = "Display one character per test",
                     .reads_outputs_from_tally = true,
                     .make_run_writer = console_run_writer<TerseWriter>,
                     .make_listing_writer = console_listing_writer<TerseWriter>},
    ReportFormatSpec{.name = "json",
                     .help = "Output a json document",
                     .gated = true,
                     .make_run_writer = plain_run_writer<JsonWriter>,
                     .make_listing_writer = plain_listing_writer<JsonWriter>},
    // An XML document of a listing is not offered: it lists as pretty does.
    ReportFormatSpec{.name = "junit",
                     .help = "Output a JUnit document",
                     .gated = true,
                     .make_run_writer = plain_run_writer<JunitWriter>,
                     .make_listing_writer = console_listing_writer<PrettyWriter>},
};

} // namespace

std::span<const ReportFormatSpec> report_formats() {
  return kFormats;
}

const ReportFormatSpec* find_report_format(std::string_view name) {
  for (const ReportFormatSpec& format : kFormats) {
    if (format.name == name) {
      return &format;
    }
  }
  return nullptr;
}

const ReportFormatSpec& report_format_named(std::string_view name) {
  const ReportFormatSpec* format = find_report_format(name);
  return format != nullptr ? *format : kFormats.front();
}

std::string joined_format_names(std::string_view separator, std::string_view last_separator) {
  std::string names;
  for (std::size_t index = 0; index < kFormats.size(); ++index) {
    if (index != 0) {
      names += index + 1 == kFormats.size() ? last_separator : separator;
    }
    names += kFormats[index].name;
  }
  return names;
}

} // namespace vorn::runner
