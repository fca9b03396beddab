/*
 * Decodes, checks and repairs UTF-8 by trying byte sequences against one strict decoder,
 * decode_exact, which holds all the rules of well-formedness. decode_first offers it prefixes of
 * growing length, and is_well_formed_utf8 and repair_by_definition walk a text by dropping what
 * decode_first recognized. Where it recognizes nothing, the repair asks starts_some_character how
 * many bytes belong to one replacement. append_utf8 goes the other way, from code point to bytes,
 * and shares nothing with the decoder.
 */
#include "utf8_oracle.h"

namespace vorn::runner::fuzz {

std::optional<char32_t> decode_exact(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > 4) {
    return std::nullopt;
  }
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    length = 1;
    value = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return std::nullopt;
  }
  // The lead byte fixes the length, so a truncated character and one with bytes after it both fail
  // here.
  if (bytes.size() != length) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) {
      return std::nullopt;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (next & 0x3F);
  }
  // The shortest form only, no surrogates, nothing above the last code point.
  const std::size_t shortest = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
  // C0 80 decodes to 0, whose shortest form is one byte, so it is refused; ED A0 80 gives the
  // surrogate 0xD800 and F4 90 80 80 gives 0x110000.
  if (shortest != length || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
    return std::nullopt;
  }
  return value;
}

std::optional<DecodedCharacter> decode_first(std::string_view bytes) {
  // At most one length can succeed, since the lead byte allows only one.
  for (std::size_t length = 1; length <= 4 && length <= bytes.size(); ++length) {
    if (const auto value = decode_exact(bytes.substr(0, length))) {
      return DecodedCharacter{*value, length};
    }
  }
  return std::nullopt;
}

// Empty input is well-formed.
bool is_well_formed_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto character = decode_first(bytes);
    if (!character) {
      return false;
    }
    bytes.remove_prefix(character->length);
  }
  return true;
}

namespace {

// Whether some well-formed character begins with `prefix` (one to three bytes).
bool starts_some_character(std::string_view prefix) {
  std::string candidate(prefix);
  // Only the byte after the lead has a range that depends on the lead; later ones are any
  // continuation byte, so trying every second byte with 0x80 after it decides the question.
  for (std::size_t total = prefix.size() + 1; total <= 4; ++total) {
    for (unsigned second = 0x80; second <= 0xBF; ++second) {
      candidate.assign(prefix);
      if (candidate.size() == 1) {
        candidate.push_back(static_cast<char>(second));
      }
      candidate.resize(total, static_cast<char>(0x80));
      if (decode_exact(candidate)) {
        return true;
      }
      // With two or more bytes given, the second is already fixed, so one try per length is
      // enough.
      if (prefix.size() > 1) {
        break;
      }
    }
  }
  return false;
}

} // namespace

std::string repair_by_definition(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    if (const auto character = decode_first(bytes)) {
      out.append(bytes.substr(0, character->length));
      bytes.remove_prefix(character->length);
      continue;
    }
    // F0 9F 98 41 grows to three bytes and gives one U+FFFD before the "A"; in E0 80 the second
    // byte cannot follow E0, so each byte gets its own. Starting at 1 keeps the outer loop
    // advancing.
    std::size_t subpart = 1;
    while (subpart < 3 && subpart < bytes.size() &&
           starts_some_character(bytes.substr(0, subpart + 1))) {
      ++subpart;
    }
    if (!starts_some_character(bytes.substr(0, 1))) {
      subpart = 1;
    }
    out.append("\xEF\xBF\xBD");
    bytes.remove_prefix(subpart);
  }
  return out;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    // U+FFFD becomes EF BF BD here, the bytes the repair appends.
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

} // namespace vorn::runner::fuzz
