#pragma once

namespace vorn::runner {

// The exit status of a failed run, a command-line error or a failure on the main thread.
inline constexpr int kFailureExitStatus = 101;

// Flushes what was written through stdio or iostreams and ends the process at once, without
// running static destructors under test threads that may still be running. The exit cleanup
// runs last.
[[noreturn]] void exit_process(int status) noexcept;

// Ends the process by `signal` with its default action, as if the signal had never been caught;
// the exit cleanup does not run (the run did not end as the runner chose). With status 128 plus
// the signal when the signal cannot end it.
[[noreturn]] void exit_by_signal(int signal) noexcept;

// Work owed on every exit the runner chooses: `exit_process` calls it before it ends the process,
// and whoever returns from the runner calls it too. One at a time; null clears it.
void set_exit_cleanup(void (*cleanup)() noexcept) noexcept;

// Calls the exit cleanup, if one is set.
void run_exit_cleanup() noexcept;

} // namespace vorn::runner
