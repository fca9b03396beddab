#pragma once

namespace vorn::runner {

// Writes, with async-signal-safe calls only, what a crash by `signal` on the calling thread
// leaves behind (the layers above name the thread's test and show its output so far).
using CrashReporter = void (*)(int signal) noexcept;

// From now on a crash (a fault, a trap, a division by zero, or abort() called inside the process)
// is reported through `reporter` before the process ends by the same signal, exactly as it would
// have without it. Signals sent from outside, or with kill or raise, end the process silently.
void install_crash_reporter(CrashReporter reporter) noexcept;

// Calls the installed reporter for the first crash of the process; later ones write nothing.
void report_crash(int signal) noexcept;

// Ends the process by SIGABRT without a crash report: for aborts whose reason was already written.
[[noreturn]] void abort_without_crash_report() noexcept;

// Ends the process by `signal` as its default action does: with the default action restored and
// the signal pending on this thread, it is delivered as soon as the signal handler returns.
void end_by_default_action(int signal) noexcept;

// The conventional name of a crash signal ("SIGFPE"), or empty for others.
const char* crash_signal_name(int signal) noexcept;

} // namespace vorn::runner
