#include "runner/process/process_exit.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace vorn::runner {

void exit_process(int status) noexcept {
  try {
    std::cout.flush();
    std::cerr.flush();
  } catch (...) { // NOLINT(bugprone-empty-catch): nothing can be reported any more
  }
  std::fflush(nullptr);
  ::_exit(status);
}

} // namespace vorn::runner
