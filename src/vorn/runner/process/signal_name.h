#pragma once

#include <string>

namespace vorn::runner {

// "signal 6 (SIGABRT)", or "signal N" for a number the C library has no name for.
[[nodiscard]] std::string describe_signal(int signal);

} // namespace vorn::runner
