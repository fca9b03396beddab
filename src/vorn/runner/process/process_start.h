#pragma once

#include <atomic>
#include <cstddef>
#include <span>

namespace vorn::runner {

// The process's arguments, program name first, as the C library handed them to start-up.
std::span<char* const> process_arguments();

// The start-up that users of a runner executable can observe: the environment's snapshot taken
// (`environment_snapshot`), closed standard streams reopened on /dev/null, SIGPIPE caught (writes
// to a closed pipe fail with EPIPE; programs started from a test get the default action back at
// exec) and the stack-overflow guard. Runs before main in every executable that links this file
// (the capture layer adds its terminate handler the same way).
void prepare_process();

namespace detail {
// Set in a forked child by the process's fork handler; read inline on every test's path.
extern std::atomic<bool> forked_child;
} // namespace detail

// True in a child process that a fork() made from the process (the runner's own process is the
// one that started; a child that comes back into the runner's code must not act as it).
inline bool is_forked_child() noexcept {
  return detail::forked_child.load(std::memory_order_relaxed);
}

// In a forked child that runs tests of its own (a test's own process): from now on it counts as
// the runner's process again, until it forks in turn.
void forget_fork() noexcept;

// Gives the calling thread an alternate signal stack and records its guard area, so that a
// stack overflow is reported instead of crashing silently. Called first thing on a new thread
// with the stack and guard sizes it was created with.
void install_thread_stack_guard(std::size_t stack_size, std::size_t guard_size);

// Gives the alternate stack back for reuse; called as a thread started by the runner ends.
void release_thread_stack_guard() noexcept;

} // namespace vorn::runner
