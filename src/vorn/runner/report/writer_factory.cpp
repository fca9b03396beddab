/*
 * Chooses the report writer for a format and gives it a sink that it then owns. Listing
 * adjustments come first, so both the sink and the writer are built from the adjusted values.
 */
#include "vorn/runner/report/writer_factory.h"

#include "vorn/runner/report/json_writer.h"
#include "vorn/runner/report/junit_writer.h"
#include "vorn/runner/report/pretty_writer.h"
#include "vorn/runner/report/terse_writer.h"
#include "vorn/runner/term/console_sink.h"

#include <utility>

namespace vorn::runner {

std::unique_ptr<ReportWriter> make_report_writer(ReportFormat format, WriterPurpose purpose,
                                                 ConsoleWriterOptions options) {
  if (purpose == WriterPurpose::Listing) {
    options = ConsoleWriterOptions{};
    if (format == ReportFormat::Junit) {
      format = ReportFormat::Pretty;
    }
  }
  // The terminal entry matters only when colour can be written.
  const auto console_sink = [&] {
    // The capture is by reference and the call happens inside the switch, so a listing's reset
    // options are the ones read here.
    return options.use_color ? open_console_sink() : ConsoleSink::plain();
  };
  switch (format) {
  case ReportFormat::Pretty:
    return std::make_unique<PrettyWriter>(console_sink(), options);
  case ReportFormat::Terse:
    return std::make_unique<TerseWriter>(console_sink(), options);
  case ReportFormat::Json:
    // Machine-readable output gets a plain sink whatever the colour option says.
    return std::make_unique<JsonWriter>(ConsoleSink::plain());
  case ReportFormat::Junit:
    break;
  }
  return std::make_unique<JunitWriter>(ConsoleSink::plain());
}

} // namespace vorn::runner
