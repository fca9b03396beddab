#include "vorn/runner/process/process_exit.h"

#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <unistd.h>

namespace vorn::runner {

void exit_process(int status) noexcept {
  // A write below is a cancellation point; a cancelled thread must not start unwinding here.
  ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  try {
    std::cout.flush();
    std::cerr.flush();
  } catch (...) { // NOLINT(bugprone-empty-catch): nothing can be reported any more
  }
  std::fflush(nullptr);
  ::_exit(status);
}

} // namespace vorn::runner
