#pragma once

namespace vorn::runner {

// The runner's entry for the tests declared with VORN_TEST, VORN_BENCH and VORN_TEST_TABLE
// anywhere in the program: reads the command line, shows the help, lists or runs, and ends the
// process with status 101 when anything failed. Returns normally only after the help, a listing,
// or a run in which no test failed. The vorn::main library's main calls it.
void runner_main();

} // namespace vorn::runner
