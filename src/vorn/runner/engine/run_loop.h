#pragma once

#include "vorn/runner/engine/termination_watch.h"
#include "vorn/runner/engine/test_processes.h"
#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/records/run_events.h"
#include "vorn/runner/records/run_options.h"
#include "vorn/runner/records/test_entry_parts.h"

#include <chrono>
#include <cstddef>
#include <span>

namespace vorn::runner {

// Selects, prepares and orders the entries, runs them, up to `thread_count` tests at once, and
// sends every step to the sink. The sink's first error ends the run at once and is returned; a
// stop at the first failure is success. A signal caught by `watch` stops the run: the results
// already in are reported, then RunInterrupted names the tests still running, and no test starts.
// With `processes`, each test runs in a process of its own.
[[nodiscard]] WriteResult run_selected(const RunOptions& options, std::size_t thread_count,
                                       std::span<const TestEntry> entries, RunEventSink& sink,
                                       TerminationWatch* watch = nullptr,
                                       TestProcesses* processes = nullptr);

namespace detail {
// The run with the delay after which a still-running test is reported as long-running.
[[nodiscard]] WriteResult run_selected_with_warning_delay(
    const RunOptions& options, std::size_t thread_count, std::span<const TestEntry> entries,
    RunEventSink& sink, std::chrono::steady_clock::duration warning_delay,
    TerminationWatch* watch = nullptr, TestProcesses* processes = nullptr);
} // namespace detail

} // namespace vorn::runner
