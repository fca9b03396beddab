#pragma once

namespace vorn::runner {

// From now on, every new thread starts with the capture slot of the thread that creates it,
// including threads that test code starts with std::thread or pthread_create.
void enable_capture_inheritance();

// Installs the thread hooks: every thread started through the runner empties its capture and
// test scope slots as it ends (they have no thread-exit destructor) and carries its creator's
// test scope. set_capture and the first test scope do this.
void release_capture_slots_at_thread_end() noexcept;

} // namespace vorn::runner
