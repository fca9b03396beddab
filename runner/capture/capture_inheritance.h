#pragma once

namespace vorn::runner {

// From now on, every new thread starts with the capture slot of the thread that creates it,
// including threads that test code starts with std::thread or pthread_create.
void enable_capture_inheritance();

// Has every thread started through the runner empty its capture slot as it ends (the slot has no
// thread-exit destructor). set_capture does this the first time it installs a buffer.
void release_capture_slots_at_thread_end() noexcept;

// Has every thread started from now on carry the test scope of the thread that creates it, with
// or without capture. set_test_scope does this the first time it installs a scope.
void enable_scope_inheritance() noexcept;

} // namespace vorn::runner
