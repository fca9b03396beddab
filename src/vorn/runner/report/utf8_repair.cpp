/*
 * Copies valid stretches of the input whole and puts a replacement between them, so text that
 * needs no repair is appended in a single piece at the end.
 */
#include "vorn/runner/report/utf8_repair.h"

#include "vorn/runner/text/utf8.h"

#include <cstddef>
#include <cstdint>

namespace vorn::runner {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

} // namespace

void append_repaired_utf8(std::string& out, std::string_view bytes) {
  std::size_t clean_start = 0; // start of the valid stretch not yet copied
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const utf8::Decoded decoded = utf8::decode_front(bytes.substr(at));
    if (decoded.valid) {
      at += decoded.length;
      continue;
    }
    out.append(bytes.substr(clean_start, at - clean_start));
    out.append(kReplacement);
    // Skipping the bad bytes and restarting the stretch after them keeps them out of the output:
    // "a\xFFb" gives "a", the replacement, then "b" from the final append.
    at += decoded.length;
    clean_start = at;
  }
  out.append(bytes.substr(clean_start));
}

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_repaired_utf8(out, bytes);
  return out;
}

} // namespace vorn::runner
