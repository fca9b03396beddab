#pragma once

namespace vorn::runner {

// Routes std::cout and std::cerr through the calling thread's capture slot, so that tests that
// print the usual C++ way are captured. Idempotent; done the first time a buffer is installed.
// Bytes written with printf or straight to a file descriptor bypass the slot and are not captured.
void route_standard_streams();

} // namespace vorn::runner
