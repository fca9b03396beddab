/*
 * Turns single values into the text shown for them: numbers, characters, bytes, addresses,
 * strings, type names and streamed objects. Each function returns a finished string, except
 * `close_range`, which ends a text its caller has begun. Strings and printable characters share
 * the escapes of text_escapes.h, so a quote or backslash looks alike in both.
 */
#include "vorn/runner/internal/value_text.h"

#include "vorn/runner/capture/failure.h"
#include "vorn/runner/checks/text_escapes.h"

#include <array>
#include <charconv>
#include <ios>
#include <sstream>
#include <system_error>

namespace vorn::internal {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Enough for the shortest text of any long double and for any 64-bit number in hex.
template <class Value> std::string shortest_text(Value value) {
  std::array<char, 64> buffer{};
  // Without a precision, `to_chars` writes the shortest text that reads back as the same value of
  // that type. This is why each floating type keeps its own instance: 0.1f gives "0.1", but
  // widened to double it would give a longer text.
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (error != std::errc()) {
    return "<unwritable number>";
  }
  return std::string(buffer.data(), end);
}

} // namespace

std::string bool_text(bool value) {
  return value ? "true" : "false";
}

std::string signed_text(long long value) {
  return std::to_string(value);
}

std::string unsigned_text(unsigned long long value) {
  return std::to_string(value);
}

std::string narrow_character_text(int value) {
  std::string text = std::to_string(value);
  // Only printable ASCII gets the character beside its number: 65 gives `65 ('A')`, 39 gives `39
  // ('\'')`, and 10 or a negative value gives the number alone.
  if (value >= 0x20 && value < 0x7f) {
    const char character = static_cast<char>(value);
    text.append(" ('");
    const std::string_view escape = escape_of(character, '\'');
    if (escape.empty()) {
      text.push_back(character);
    } else {
      text.append(escape);
    }
    text.append("')");
  }
  return text;
}

std::string code_unit_text(long long value) {
  std::string text = std::to_string(value);
  // Surrogates are not characters on their own, so 0xD800 to 0xDFFF show just the number.
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  if (value >= 0 && value <= 0x10FFFF && !surrogate) {
    // The largest value let through, 0x10FFFF, needs six digits, so the conversion cannot run out
    // of room.
    std::array<char, 8> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(),
                                   static_cast<unsigned long>(value), 16)
                         .ptr;
    std::string hex(digits.data(), end);
    for (char& digit : hex) {
      if (digit >= 'a' && digit <= 'f') {
        digit = static_cast<char>(digit - 'a' + 'A');
      }
    }
    // Pads to at least four digits: 65 gives `65 (U+0041)`, while 128512 already has five and
    // gives `128512 (U+1F600)`.
    text.append(" (U+").append(hex.size() < 4 ? 4 - hex.size() : 0, '0').append(hex).append(")");
  }
  return text;
}

std::string byte_text(unsigned char value) {
  std::string text = "0x";
  text.push_back(kHexDigits[value >> 4]);
  text.push_back(kHexDigits[value & 0xf]);
  return text;
}

std::string floating_text(float value) {
  return shortest_text(value);
}

std::string floating_text(double value) {
  return shortest_text(value);
}

std::string floating_text(long double value) {
  return shortest_text(value);
}

std::string address_text(unsigned long long address) {
  if (address == 0) {
    return "nullptr";
  }
  std::array<char, 16> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), address, 16).ptr;
  return "0x" + std::string(digits.data(), end);
}

std::string quoted_with_byte_escapes(std::string_view text) {
  std::string quoted = "\"";
  append_escaped(quoted, text, '"');
  quoted.push_back('"');
  return quoted;
}

std::string c_string_text(const char* text) {
  // The null test comes first because making a string_view from a null pointer is undefined.
  return text != nullptr ? quoted_with_byte_escapes(text) : std::string("nullptr");
}

std::string type_text(const std::type_info& type) {
  return "<value of type " + demangled_type_name(type) + ">";
}

void close_range(std::string& text, std::size_t count) {
  if (count <= kShownElements) {
    text.push_back('}');
    return;
  }
  // The count is that of the whole range, not of the elements shown: a range of 5000 that was cut
  // short ends in `, ...} (5000 elements)`.
  text.append(", ...} (").append(std::to_string(count)).append(" elements)");
}

std::string streamed_text(StreamWriter write, const void* value) {
  std::ostringstream text;
  // Set before the writer runs, so that bools inside the object print as words, as in `bool_text`.
  text << std::boolalpha;
  write(text, value);
  return std::move(text).str();
}

} // namespace vorn::internal
