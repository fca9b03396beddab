#pragma once

#include <span>

namespace vorn::runner {

// The process's arguments, program name first, as the C library handed them to start-up.
std::span<char* const> process_arguments();

// The start-up that users of a runner executable can observe: closed standard streams reopened
// on /dev/null, SIGPIPE ignored, the stack-overflow guard and the terminate handler. Runs before
// main in every executable that links the runner's entry.
void prepare_process();

// Routes std::terminate to the runner's report for failures that cannot be caught.
void install_terminate_handler();

// Gives the calling thread an alternate signal stack and records its guard area, so that a
// stack overflow is reported instead of crashing silently.
void install_thread_stack_guard();

} // namespace vorn::runner
