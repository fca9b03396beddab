/*
 * Finds the terminal's capability entry from a snapshot of the environment. The snapshot is turned
 * into an ordered directory list, the first matching file in that list is parsed, and a small
 * built-in entry serves mintty consoles when no usable file results. The environment and the
 * password database are consulted only while the snapshot is taken; later steps touch just the
 * file system.
 */
#include "vorn/runner/term/terminfo_search.h"

#include "vorn/runner/process/environment_snapshot.h"
#include "vorn/runner/term/terminfo_reader.h"
#include "vorn/runner/text/utf8.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn::runner {
namespace {

constexpr const char* kDefaultDirectory = "/usr/share/terminfo";

// Follows symbolic links, and treats every stat failure, such as a denied permission, as a missing
// path.
bool path_exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

std::optional<std::string> password_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system names no limit, so a fixed size is used then.
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  struct passwd entry {};
  struct passwd* found = nullptr;
  // getpwuid_r returns 0 even when the user has no record and reports that through a null `found`,
  // so both must be checked.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return std::nullopt;
  }
  // pw_dir points into `buffer`, so the text has to be copied before the function returns.
  return std::string(found->pw_dir);
}

// Digits come out lowest first and are reversed at the end. There is no padding: 'x' (0x78) gives
// "78", and the do-while makes 0 give "0" rather than nothing.
std::string lowercase_hex(char32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string reversed;
  do {
    reversed.push_back(kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return {reversed.rbegin(), reversed.rend()};
}

} // namespace

TermEnvironment read_term_environment() {
  TermEnvironment environment;
  environment.term = environment_value(EnvironmentVariable::Term);
  environment.terminfo = environment_value(EnvironmentVariable::Terminfo);
  environment.terminfo_dirs = environment_value(EnvironmentVariable::TerminfoDirs);
  // An empty HOME would put ".terminfo" relative to the working directory; it is taken as
  // unset instead.
  if (const std::optional<std::string>& home = environment_value(EnvironmentVariable::Home);
      home && !home->empty()) {
    environment.home = home;
  } else {
    environment.home = password_home();
  }
  const std::optional<std::string>& console = environment_value(EnvironmentVariable::MsysConsole);
  // An unset variable compares unequal to the text, so it yields false.
  environment.mintty_console = console == "mintty.exe";
  return environment;
}

std::vector<std::string> terminfo_directories(const TermEnvironment& environment) {
  std::vector<std::string> directories;
  if (environment.terminfo) {
    directories.push_back(*environment.terminfo);
  }
  // When TERMINFO_DIRS is set it replaces the home and fixed directories below, while TERMINFO
  // still comes first. An empty part stands for the default directory: "/a::/b" gives /a,
  // /usr/share/terminfo, /b.
  if (environment.terminfo_dirs) {
    std::string_view rest = *environment.terminfo_dirs;
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string_view part = rest.substr(0, colon);
      directories.emplace_back(part.empty() ? std::string_view(kDefaultDirectory) : part);
      if (colon == std::string_view::npos) {
        break;
      }
      rest.remove_prefix(colon + 1);
    }
    return directories;
  }
  if (environment.home) {
    directories.push_back(*environment.home + "/.terminfo");
  }
  for (const char* fixed :
       {"/etc/terminfo", "/lib/terminfo", kDefaultDirectory, "/boot/system/data/terminfo"}) {
    directories.emplace_back(fixed);
  }
  return directories;
}

std::optional<std::string> find_terminfo_file(const std::string& term,
                                              const std::vector<std::string>& directories) {
  // decode_front() below requires at least one byte.
  if (term.empty()) {
    return std::nullopt;
  }
  const utf8::Decoded first = utf8::decode_front(term);
  const std::string first_character = term.substr(0, first.length);
  const std::string hex = lowercase_hex(first.code_point);
  for (const std::string& directory : directories) {
    if (!path_exists(directory)) {
      continue;
    }
    // For "xterm" this tries dir/x/xterm and then dir/78/xterm, both in one directory before
    // moving to the next.
    for (const std::string* sub : {&first_character, &hex}) {
      std::string candidate = directory;
      candidate.append("/").append(*sub).append("/").append(term);
      if (path_exists(candidate)) {
        return candidate;
      }
    }
  }
  return std::nullopt;
}

TermCapabilities builtin_mintty_entry() {
  TermCapabilities entry;
  entry.names = {"cygwin"};
  entry.numbers.emplace("colors", 8);
  entry.strings.emplace("sgr0", "\x1b[0m");
  entry.strings.emplace("bold", "\x1b[1m");
  // `%p1` pushes the first parameter and `%d` prints it, so colour 1 gives ESC[31m. The 8 colours
  // above match the range 30 to 37.
  entry.strings.emplace("setaf", "\x1b[3%p1%dm");
  entry.strings.emplace("setab", "\x1b[4%p1%dm");
  return entry;
}

std::optional<TermCapabilities> load_term_capabilities(const TermEnvironment& environment) {
  if (!environment.term) {
    return std::nullopt;
  }
  const auto file = find_terminfo_file(*environment.term, terminfo_directories(environment));
  // A file that is found but does not parse does not resume the search in later directories;
  // control falls through to the mintty check.
  if (file) {
    if (auto entry = read_terminfo_file(*file)) {
      return entry;
    }
  }
  if (environment.mintty_console) {
    return builtin_mintty_entry();
  }
  return std::nullopt;
}

} // namespace vorn::runner
