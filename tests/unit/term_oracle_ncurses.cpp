// The reference side of the terminal oracle: entries loaded and strings expanded by the
// system's terminal library. Kept in its own file because its header defines a macro for
// every capability name.
#include "vorn/runner/term/term_capabilities.h"

#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <curses.h>
#include <term.h>

namespace vorn::runner::oracle {

std::vector<std::string> reference_capability_names(char kind) {
  NCURSES_CONST char* const* table = kind == 'b' ? boolnames : kind == 'n' ? numnames : strnames;
  std::vector<std::string> names;
  for (std::size_t index = 0; table[index] != nullptr; ++index) {
    names.emplace_back(table[index]);
  }
  return names;
}

// The entry as the library sees it, reduced to the standard capabilities; absent and cancelled
// ones are left out, as in our reader. Nothing when the library refuses the entry.
std::optional<TermCapabilities> reference_load(const std::string& name) {
  static const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  use_env(FALSE);
  int status = 0;
  if (cur_term != nullptr) {
    del_curterm(cur_term);
    cur_term = nullptr;
  }
  // A hardcopy entry is refused with status 1 but still loaded.
  setupterm(name.c_str(), null_fd, &status);
  if (status != 1 || cur_term == nullptr) {
    return std::nullopt;
  }
  TermCapabilities entry;
  for (const std::string& cap : reference_capability_names('b')) {
    if (tigetflag(cap.c_str()) == 1) {
      entry.booleans.emplace(cap, true);
    }
  }
  for (const std::string& cap : reference_capability_names('n')) {
    if (const int value = tigetnum(cap.c_str()); value >= 0) {
      entry.numbers.emplace(cap, static_cast<std::uint32_t>(value));
    }
  }
  for (const std::string& cap : reference_capability_names('s')) {
    const char* value = tigetstr(cap.c_str());
    if (value != nullptr && value != reinterpret_cast<char*>(-1)) {
      entry.strings.emplace(cap, value);
    }
  }
  return entry;
}

// The library's expansion of a string with the given first parameter (the others are 0).
std::string reference_expand(const std::string& text, long first) {
  std::string copy = text;
  const char* expanded = tparm(copy.data(), first, 0L, 0L, 0L, 0L, 0L, 0L, 0L, 0L);
  return expanded == nullptr ? std::string("<null>") : std::string(expanded);
}

} // namespace vorn::runner::oracle
