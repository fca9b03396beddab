#pragma once

namespace vorn::runner {

// The exit status of a failed run, a command-line error or a failure on the main thread.
inline constexpr int kFailureExitStatus = 101;

// Flushes what was written through stdio or iostreams and ends the process at once, without
// running static destructors under test threads that may still be running.
[[noreturn]] void exit_process(int status) noexcept;

} // namespace vorn::runner
