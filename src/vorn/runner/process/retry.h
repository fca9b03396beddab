#pragma once

#include <cerrno>

namespace vorn::runner {

// Calls a system call again for as long as a signal interrupts it (-1 with errno EINTR), and
// returns its first other result. Not for close, which must never be retried.
template <class SystemCall> auto retry_on_interrupt(SystemCall&& call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) {
      return result;
    }
  }
}

} // namespace vorn::runner
