// Compares, for every entry of a compiled terminal database, our reader and our colour bytes
// with the system's terminal library. Usage: term_oracle_probe [DIRECTORY...]; without
// arguments it walks the system's database directories. Exit status 0 when everything agrees
// and at least one entry was compared.
#include "vorn/runner/process/environment_snapshot.h"
#include "vorn/runner/term/capability_names.h"
#include "vorn/runner/term/console_sink.h"
#include "vorn/runner/term/parameterized_string.h"
#include "vorn/runner/term/terminfo_reader.h"
#include "vorn/runner/term/terminfo_search.h"

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vorn::runner::oracle {
// These are declared by hand because including the terminal library's header here would bring in
// its capability-name macros. Keep them in step with the definitions when a signature changes.
std::vector<std::string> reference_capability_names(char kind);
std::optional<TermCapabilities> reference_load(const std::string& name);
std::string reference_expand(const std::string& text, long first);
} // namespace vorn::runner::oracle

namespace {

using namespace vorn::runner;
namespace fs = std::filesystem;

// Both byte builders walk this same list in the same order, which is what makes their results
// comparable.
constexpr std::uint32_t kColors[] = {1, 2, 3, 6};

// Entries whose reset string breaks the expansion rules, where the library guesses instead:
// "%!" on an empty stack (meant as a literal "%!") and a lone "%" at the end of the string.
// We report an output error for them on purpose.
struct KnownRejection {
  const char* name;
  ExpansionError error;
};
constexpr KnownRejection kKnownRejections[] = {
    {"tek4107", ExpansionError::StackUnderflow},
    {"tek4109", ExpansionError::StackUnderflow},
    {"tek4207-s", ExpansionError::StackUnderflow},
    {"tvi9065", ExpansionError::MalformedOperand},
};

// Both the name and the error must match, so a listed entry that fails in a different way still
// counts as a difference.
bool is_known_rejection(const std::string& name, const std::error_code& error) {
  for (const KnownRejection& known : kKnownRejections) {
    if (name == known.name && error == known.error) {
      return true;
    }
  }
  return false;
}

// Control bytes, non-ASCII bytes and the backslash itself are written as hex escapes, so the
// printed form is unambiguous: the bytes ESC [ m appear as \x1b[m.
std::string visible(std::string_view bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    if (c < 0x20 || c >= 0x7F || c == '\\') {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
      out += buffer;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Order matters as well as content, because a compiled entry identifies a capability by its
// position. The sizes are compared first, which keeps the indexing below in range. The search
// stops at the first mismatch, since one extra name would shift all that follow it.
template <typename Table> bool same_names(const Table& ours, char kind) {
  const auto reference = oracle::reference_capability_names(kind);
  if (reference.size() != ours.size()) {
    std::printf("capability table '%c': %zu names, the library has %zu\n", kind, ours.size(),
                reference.size());
    return false;
  }
  for (std::size_t index = 0; index < ours.size(); ++index) {
    if (ours[index] != reference[index]) {
      std::printf("capability table '%c' at %zu: %s, the library has %s\n", kind, index,
                  std::string(ours[index]).c_str(), reference[index].c_str());
      return false;
    }
  }
  return true;
}

// The first pass finds values that are missing or different on our side, and the second looks just
// for extra keys. A capability with two different values is therefore counted once.
template <typename Map>
int compare_maps(const std::string& name, const char* what, const Map& ours, const Map& theirs) {
  int differences = 0;
  for (const auto& [cap, value] : theirs) {
    const auto found = ours.find(cap);
    if (found == ours.end() || found->second != value) {
      std::printf("%s: %s %s differs from the library\n", name.c_str(), what, cap.c_str());
      ++differences;
    }
  }
  for (const auto& [cap, value] : ours) {
    if (!theirs.contains(cap)) {
      std::printf("%s: %s %s is absent in the library\n", name.c_str(), what, cap.c_str());
      ++differences;
    }
  }
  return differences;
}

// The bytes that the library gives under the sink's rules.
std::string reference_bytes(const TermCapabilities& entry) {
  // A bracket goes before every colour and before the reset, even when nothing follows it, so
  // bytes cannot shift from one step to another unnoticed. With three colours, 1 and 2 are
  // expanded while 3 and 6 leave bare brackets.
  std::string bytes;
  const std::uint32_t count = color_count(entry);
  for (const std::uint32_t color : kColors) {
    bytes += '[';
    if (color < count) {
      // at() throws when setaf is absent, so this relies on color_count giving such an entry no
      // colour that passes the test above.
      bytes += oracle::reference_expand(entry.strings.at("setaf"), color);
    }
  }
  bytes += '[';
  // The first of these that the entry has is used and the others are ignored; sgr is expanded with
  // all parameters zero, which asks for no attributes.
  for (const char* reset : {"sgr0", "sgr", "op"}) {
    if (const auto found = entry.strings.find(reset); found != entry.strings.end()) {
      bytes += oracle::reference_expand(found->second, 0);
      break;
    }
  }
  return bytes;
}

std::expected<std::string, std::error_code> our_bytes(TermCapabilities entry) {
  // The descriptor is -1 because the bytes are read back through pending() and are not meant to
  // reach a terminal.
  ConsoleSink sink = ConsoleSink::styled(std::move(entry), -1);
  for (const std::uint32_t color : kColors) {
    sink.write("[");
    (void)sink.set_foreground(color);
  }
  sink.write("[");
  (void)sink.reset_style();
  // The results of the separate calls are dropped above, so a failed expansion is noticed here
  // through the sink's stored error.
  if (sink.error()) {
    return std::unexpected(sink.error());
  }
  return std::string(sink.pending());
}

// Runs in a child whose TERMINFO names the directory, so both sides read the same files.
int compare_directory(const std::string& directory) {
  std::size_t compared = 0;
  std::size_t refused = 0;
  std::size_t rejected = 0;
  int differences = 0;
  std::set<fs::path> files;
  std::vector<std::string> names;
  // Entries sit one level down, in subdirectories of the database, so plain files at the top are
  // skipped.
  for (const auto& sub : fs::directory_iterator(directory)) {
    if (!sub.is_directory()) {
      continue;
    }
    for (const auto& file : fs::directory_iterator(sub.path())) {
      names.push_back(file.path().filename().string());
    }
  }
  for (const std::string& name : names) {
    const auto path = find_terminfo_file(name, {directory});
    if (!path) {
      std::printf("%s: not found by our search\n", name.c_str());
      ++differences;
      continue;
    }
    const auto reference = oracle::reference_load(name);
    const auto ours = read_terminfo_file(*path);
    // An entry that the library refuses gives nothing to compare with, so it is counted apart and
    // is not a difference, whatever our reader made of it.
    if (!reference) {
      std::printf("%s: refused by the library\n", name.c_str());
      ++refused;
      continue;
    }
    if (!ours) {
      std::printf("%s: our reader rejects %s\n", name.c_str(), path->c_str());
      ++differences;
      continue;
    }
    ++compared;
    // Resolving symbolic links makes several names that point to one entry count as a single file.
    files.insert(fs::canonical(*path));
    differences += compare_maps(name, "boolean", ours->booleans, reference->booleans);
    differences += compare_maps(name, "number", ours->numbers, reference->numbers);
    differences += compare_maps(name, "string", ours->strings, reference->strings);
    const auto mine = our_bytes(*ours);
    const std::string theirs = reference_bytes(*reference);
    // The expected rejections have to be tested before the general error case. A listed entry that
    // expands without an error falls through to the byte comparison like any other.
    if (!mine && is_known_rejection(name, mine.error())) {
      ++rejected;
    } else if (!mine) {
      std::printf("%s: %s, the library gives %s\n", name.c_str(), mine.error().message().c_str(),
                  visible(theirs).c_str());
      ++differences;
    } else if (*mine != theirs) {
      std::printf("%s: colour bytes %s, the library gives %s\n", name.c_str(),
                  visible(*mine).c_str(), visible(theirs).c_str());
      ++differences;
    }
  }
  std::printf("%s: %zu names (%zu distinct files) compared, %zu refused by the library, "
              "%zu rejected by our expansion on purpose, %d differences\n",
              directory.c_str(), compared, files.size(), refused, rejected, differences);
  // The child leaves through _Exit, which does not flush stdio, so without this the report could
  // be lost.
  std::fflush(stdout);
  // main() reads this as the exit status: 1 for differences, 2 when nothing was compared, 0 for
  // agreement.
  return differences != 0 ? 1 : compared == 0 ? 2 : 0;
}

} // namespace

int main(int argc, char** argv) {
  // The tables are checked before any entry, since every later comparison is keyed by these names.
  if (!same_names(kBooleanCapabilityNames, 'b') || !same_names(kNumericCapabilityNames, 'n') ||
      !same_names(kStringCapabilityNames, 's')) {
    return 1;
  }
  std::vector<std::string> directories(argv + 1, argv + argc);
  if (directories.empty()) {
    directories = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  }
  bool failed = false;
  bool any_compared = false;
  for (const std::string& directory : directories) {
    if (!fs::is_directory(directory)) {
      continue;
    }
    // Text still buffered at the fork would be copied into the child and printed twice.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("TERMINFO", directory.c_str(), 1);
      ::unsetenv("TERMINFO_DIRS");
      // The variables have just changed, so the snapshot must be taken again before our side
      // searches for entries.
      retake_environment_snapshot();
      std::_Exit(compare_directory(directory));
    }
    int status = 0;
    // A child that crashes or ends by an uncaught exception is killed by a signal, so WIFEXITED is
    // false and the run fails.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
      std::printf("%s: the comparison did not finish\n", directory.c_str());
      failed = true;
      continue;
    }
    // Status 2 sets neither flag. Directories that end with 0 and 2 still pass together, but a run
    // where each ends with 2 fails because nothing was compared.
    failed |= WEXITSTATUS(status) == 1;
    any_compared |= WEXITSTATUS(status) == 0;
  }
  return failed || !any_compared ? 1 : 0;
}
