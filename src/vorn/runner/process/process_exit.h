#pragma once

namespace vorn::runner {

// The exit status of a failed run, a command-line error or a failure on the main thread.
inline constexpr int kFailureExitStatus = 101;

// Flushes what was written through stdio or iostreams and ends the process at once, without
// running static destructors under test threads that may still be running. The exit cleanup
// runs last.
[[noreturn]] void exit_process(int status) noexcept;

// Work owed on every exit the runner chooses: `exit_process` calls it before it ends the process,
// and whoever returns from the runner calls it too. One at a time; null clears it.
void set_exit_cleanup(void (*cleanup)() noexcept) noexcept;

// Calls the exit cleanup, if one is set.
void run_exit_cleanup() noexcept;

} // namespace vorn::runner
