/*
 * Installs a signal's action through sigaction; the previous one is not returned, so callers
 * needing it must query first.
 */
#include "vorn/runner/process/signal_action.h"

namespace vorn::runner {

void set_signal_action(int signal, void (*handler)(int), int flags) noexcept {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

} // namespace vorn::runner
