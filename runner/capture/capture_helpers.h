#pragma once

namespace vorn::runner {

// From now on, every new thread starts with the capture slot of the thread that creates it,
// including threads that test code starts with std::thread or pthread_create.
void enable_capture_inheritance();

// Installs the hook that runs when a failure report cannot be caught: the failing thread's
// captured bytes go to standard output before the report goes to standard error.
void install_abort_hook();

// Removes that hook again; an uncatchable failure then only writes its report and aborts.
void restore_default_report();

} // namespace vorn::runner
