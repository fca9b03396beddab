#include "vorn/runner/report/utf8_repair.h"

#include <cstddef>
#include <cstdint>

namespace vorn::runner {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadRule {
  std::size_t length; // 0 for a byte that cannot start a character
  std::uint8_t second_low;
  std::uint8_t second_high;
};

constexpr LeadRule lead_rule(std::uint8_t lead) {
  if (lead < 0x80) {
    return {1, 0, 0};
  }
  if (lead < 0xC2) {
    return {0, 0, 0};
  }
  if (lead < 0xE0) {
    return {2, 0x80, 0xBF};
  }
  if (lead == 0xE0) {
    return {3, 0xA0, 0xBF};
  }
  if (lead == 0xED) { // no surrogates
    return {3, 0x80, 0x9F};
  }
  if (lead < 0xF0) {
    return {3, 0x80, 0xBF};
  }
  if (lead == 0xF0) {
    return {4, 0x90, 0xBF};
  }
  if (lead < 0xF4) {
    return {4, 0x80, 0xBF};
  }
  if (lead == 0xF4) { // nothing above U+10FFFF
    return {4, 0x80, 0x8F};
  }
  return {0, 0, 0};
}

// The length of the well-formed character at `at`, or 0 with `consumed` set to the length of
// the maximal subpart to replace.
std::size_t well_formed_length(std::string_view bytes, std::size_t at, std::size_t& consumed) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const LeadRule rule = lead_rule(byte(at));
  consumed = 1;
  if (rule.length <= 1) {
    return rule.length;
  }
  if (at + 1 >= bytes.size() || byte(at + 1) < rule.second_low || byte(at + 1) > rule.second_high) {
    return 0;
  }
  std::size_t i = 2;
  for (; i < rule.length; ++i) {
    if (at + i >= bytes.size() || (byte(at + i) & 0xC0) != 0x80) {
      consumed = i;
      return 0;
    }
  }
  return rule.length;
}

} // namespace

void append_repaired_utf8(std::string& out, std::string_view bytes) {
  std::size_t clean_start = 0; // start of the valid stretch not yet copied
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    std::size_t consumed = 0;
    const std::size_t length = well_formed_length(bytes, at, consumed);
    if (length != 0) {
      at += length;
      continue;
    }
    out.append(bytes.substr(clean_start, at - clean_start));
    out.append(kReplacement);
    at += consumed;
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
