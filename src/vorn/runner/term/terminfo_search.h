#pragma once

#include "vorn/runner/term/term_capabilities.h"

#include <optional>
#include <string>
#include <vector>

namespace vorn::runner {

// The environment that decides where a terminal entry comes from, read once so that the
// search itself is a pure function of it.
struct TermEnvironment {
  std::optional<std::string> term = {};          // TERM, only when valid UTF-8
  std::optional<std::string> terminfo = {};      // TERMINFO, any bytes
  std::optional<std::string> terminfo_dirs = {}; // TERMINFO_DIRS, only when valid UTF-8
  std::optional<std::string> home = {};          // the user's home directory, when known
  bool mintty_console = false;                   // MSYSCON is exactly "mintty.exe"
};

// Reads TERM, TERMINFO, TERMINFO_DIRS, HOME (else the password database) and MSYSCON.
TermEnvironment read_term_environment();

// The directories to search, in order.
std::vector<std::string> terminfo_directories(const TermEnvironment& environment);

// The first existing "dir/c/TERM" or "dir/hex/TERM" over the existing directories.
[[nodiscard]] std::optional<std::string>
find_terminfo_file(const std::string& term, const std::vector<std::string>& directories);

// The entry used on a mintty console when the search finds nothing.
TermCapabilities builtin_mintty_entry();

// The user's terminal entry: the search, then the built-in entry when it applies.
[[nodiscard]] std::optional<TermCapabilities>
load_term_capabilities(const TermEnvironment& environment);

} // namespace vorn::runner
