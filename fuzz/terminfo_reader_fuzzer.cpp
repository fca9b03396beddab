// Any bytes as a compiled terminal entry: the reader accepts or refuses them without reading
// out of bounds; an accepted entry has UTF-8 names and numbers in range, ignores what follows
// its standard part, and its colour and reset strings expand or fail cleanly.

#include "fuzz_check.h"
#include "utf8_oracle.h"

#include "vorn/runner/term/console_sink.h"
#include "vorn/runner/term/parameterized_string.h"
#include "vorn/runner/term/terminfo_reader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fz = vorn::runner::fuzz;
namespace vr = vorn::runner;

namespace {

void expand_like_the_sink(const vr::TermCapabilities& entry) {
  const std::uint32_t colors = vr::color_count(entry);
  if (const auto setaf = entry.strings.find("setaf"); setaf != entry.strings.end()) {
    for (const std::int32_t color : {1, 2, 3, 6}) {
      if (static_cast<std::uint32_t>(color) < colors) {
        const std::array<vr::ExpansionValue, 1> parameters{color};
        static_cast<void>(vr::expand_parameterized(setaf->second, parameters));
      }
    }
  }
  for (const char* reset : {"sgr0", "sgr", "op"}) {
    if (const auto found = entry.strings.find(reset); found != entry.strings.end()) {
      static_cast<void>(vr::expand_parameterized(found->second));
      break;
    }
  }
}

bool same_entry(const vr::TermCapabilities& a, const vr::TermCapabilities& b) {
  return a.names == b.names && a.booleans == b.booleans && a.numbers == b.numbers &&
         a.strings == b.strings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto entry = vr::parse_terminfo(bytes);
  if (!entry) {
    return 0;
  }
  fz::require(!entry->names.empty(), "an entry without names");
  for (const std::string& name : entry->names) {
    fz::require(fz::is_well_formed_utf8(name), "an entry name that is not UTF-8", name);
  }
  fz::require(entry->booleans.size() <= 44 && entry->numbers.size() <= 39 &&
                  entry->strings.size() <= 414,
              "more capabilities than the standard tables hold");
  const bool legacy = size >= 2 && data[0] == 0x1A && data[1] == 0x01;
  for (const auto& [name, value] : entry->numbers) {
    fz::require(!legacy || value <= 0x7FFF, "a 16-bit number out of range", name);
    fz::require(value <= 0x7FFFFFFF, "a negative number kept as a capability", name);
  }
  // An extended section may follow the standard part; it changes nothing that is read.
  std::string extended(bytes);
  extended.append("\x1A\x01\x7F\x7F\x00\x01\x00\x00", 8);
  const auto with_extension = vr::parse_terminfo(extended);
  fz::require(with_extension && same_entry(*entry, *with_extension),
              "bytes after the standard part changed the entry");
  expand_like_the_sink(*entry);
  return 0;
}
