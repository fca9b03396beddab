#pragma once

#include "vorn/runner/capture/failure.h"

#include <mutex>

namespace vorn::runner {

// Writes the standard failure report of the calling thread: into its capture buffer when its slot
// holds one, otherwise to standard error. `nested` asks for the full backtrace.
FailureSignal::ReportPlacement write_failure_report(const FailurePayload& payload,
                                                    const SourcePosition& location, bool nested);

// The same report, always to standard error, by a caller that already holds report_lock().
void write_failure_report_to_stderr_locked(const FailurePayload& payload,
                                           const SourcePosition& location, bool nested);

// Whether the one-time note about backtraces has been written. A test's own process is told
// whether the run has written it already, and tells the runner whether it wrote it.
[[nodiscard]] bool backtrace_note_written() noexcept;
void set_backtrace_note_written(bool written) noexcept;

// The one process-wide lock under which failure reports are written.
std::recursive_mutex& report_lock();

} // namespace vorn::runner
