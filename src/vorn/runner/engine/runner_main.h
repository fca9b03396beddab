#pragma once

#include "vorn/runner/records/test_entry.h"

#include <span>

namespace vorn::runner {

// The runner's entry for a fixed registration list: reads the command line, shows the help,
// lists or runs, and ends the process with status 101 when anything failed. Returns normally
// only after the help, a listing, or a run in which no test failed.
// Refuses (status 101) a list in which two entries share a name.
void runner_main(std::span<const TestEntry> registered);

// The same for the tests declared with VORN_TEST, VORN_BENCH and VORN_TEST_TABLE, found in the
// executable (see vorn/runner/test_macros.h). Ends the process with status 101 and one line on
// standard error when there are none, when a table's row has a bad name, or when two tests
// share a name.
void runner_main();

} // namespace vorn::runner
