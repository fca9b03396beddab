#pragma once

namespace vorn::runner {

// Routes std::terminate to the runner's report for failures that cannot be caught. Done before
// main in every executable that links this file; calling it again is harmless.
void install_terminate_handler();

// Installs the hook that runs when a failure report cannot be caught: the failing thread's
// captured bytes go to standard output before the report goes to standard error.
void install_abort_hook();

// Removes that hook again; an uncatchable failure then only writes its report and aborts.
void restore_default_report();

} // namespace vorn::runner
