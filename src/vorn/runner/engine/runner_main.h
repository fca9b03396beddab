#pragma once

#include "vorn/runner/records/test_entry.h"

#include <span>

namespace vorn::runner {

// The runner's entry for a fixed registration list: reads the command line, shows the help,
// lists or runs, and ends the process with status 101 when anything failed. Returns normally
// only after the help, a listing, or a run in which no test failed.
void runner_main(std::span<const TestEntry> registered);

} // namespace vorn::runner
