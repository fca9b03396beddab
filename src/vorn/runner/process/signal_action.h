#pragma once

#include <csignal>

namespace vorn::runner {

// Sets a signal's handler (or SIG_DFL, SIG_IGN) with an empty mask and the given flags.
// Async-signal-safe.
void set_signal_action(int signal, void (*handler)(int), int flags = 0) noexcept;

// Puts a signal's default action back. Async-signal-safe.
inline void restore_default_action(int signal) noexcept {
  set_signal_action(signal, SIG_DFL);
}

} // namespace vorn::runner
