#pragma once

#include "vorn/runner/records/run_options.h"
#include "vorn/runner/report/console_text.h"
#include "vorn/runner/report/report_writer.h"

#include <memory>

namespace vorn::runner {

enum class WriterPurpose { Run, Listing };

// The writer of `format` on standard output. A listing ignores `options` (no colour, no padding,
// one line per test as it is found) and is never written as XML: the Junit format lists in the
// line-per-test layout. The console sink is styled only when colour is wanted.
[[nodiscard]] std::unique_ptr<ReportWriter>
make_report_writer(ReportFormat format, WriterPurpose purpose, ConsoleWriterOptions options);

} // namespace vorn::runner
