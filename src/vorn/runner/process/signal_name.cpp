#include "vorn/runner/process/signal_name.h"

#include <cstring>

namespace vorn::runner {

std::string describe_signal(int signal) {
  std::string text = "signal " + std::to_string(signal);
  // The abbreviation comes without its prefix, "ABRT" for 6, so "SIG" is added here; null leaves
  // the number alone.
  if (const char* name = ::sigabbrev_np(signal); name != nullptr) {
    text += " (SIG";
    text += name;
    text += ')';
  }
  return text;
}

} // namespace vorn::runner
