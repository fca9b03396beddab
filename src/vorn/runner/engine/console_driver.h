#pragma once

#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/records/run_options.h"
#include "vorn/runner/test_entry.h"

#include <expected>
#include <span>
#include <system_error>

namespace vorn::runner {

// Runs the selected tests and reports them; true when no test failed.
[[nodiscard]] std::expected<bool, std::error_code> console_run(const RunOptions& options,
                                                               std::span<const TestEntry> entries);

// Lists the selected tests without running them.
[[nodiscard]] WriteResult console_list(const RunOptions& options,
                                       std::span<const TestEntry> entries);

} // namespace vorn::runner
