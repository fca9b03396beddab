#pragma once

#include "vorn/runner/driver/junit_output_file.h"
#include "vorn/runner/engine/test_processes.h"
#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/records/run_options.h"
#include "vorn/runner/records/test_entry_parts.h"

#include <expected>
#include <span>
#include <system_error>

namespace vorn::runner {

struct RunOutcome {
  // No test failed, and the run was not interrupted.
  bool passed = false;
  // The signal (SIGINT, SIGTERM) that came during the run, or 0. The reports are complete; the
  // caller ends the process by it.
  int terminating_signal = 0;
};

// Runs the selected tests and reports them, also to the JUnit file when there is one. A SIGINT
// or SIGTERM during the run stops it: the tests still running are named on standard error and
// every report is completed with what the run has. With `processes`, each test runs in a process
// of its own.
[[nodiscard]] std::expected<RunOutcome, std::error_code>
console_run(const RunOptions& options, std::span<const TestEntry> entries,
            JunitOutputFile* junit_file = nullptr, TestProcesses* processes = nullptr);

// Lists the selected tests without running them.
[[nodiscard]] WriteResult console_list(const RunOptions& options,
                                       std::span<const TestEntry> entries);

} // namespace vorn::runner
