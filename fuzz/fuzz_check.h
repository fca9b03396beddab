#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace vorn::runner::fuzz {

// Where findings are described. A target whose code writes to standard error runs with it
// closed (-close_fd_mask); it keeps a copy of the descriptor first, from its initialization.
inline int& finding_fd() {
  static int fd = STDERR_FILENO;
  return fd;
}

inline void keep_finding_output() {
  const int copy = ::dup(STDERR_FILENO);
  if (copy >= 0) {
    finding_fd() = copy;
  }
}

// Ends the run as a finding: libFuzzer saves the input that got here as a crash reproducer.
[[noreturn]] inline void report_finding(std::string_view what, std::string_view detail = {}) {
  std::string text = "finding: " + std::string(what) + "\n";
  if (!detail.empty()) {
    text += "  detail: ";
    for (const char c : detail) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
        text += c;
      } else {
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        text += escaped;
      }
    }
    text += '\n';
  }
  // Best effort: the abort below is the finding whether or not this reaches the log.
  static_cast<void>(::write(finding_fd(), text.data(), text.size()));
  std::abort();
}

inline void require(bool condition, std::string_view what, std::string_view detail = {}) {
  if (!condition) {
    report_finding(what, detail);
  }
}

} // namespace vorn::runner::fuzz
