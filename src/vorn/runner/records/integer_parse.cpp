/*
 * Parses unsigned decimal text up to a caller's maximum and supplies the wording for each way that
 * can fail.
 */
#include "vorn/runner/records/integer_parse.h"

namespace vorn::runner {

std::expected<std::uint64_t, IntegerError> parse_integer(std::string_view text, std::uint64_t max) {
  if (text.empty()) {
    return std::unexpected(IntegerError::Empty);
  }
  // Only one sign is dropped, so "++5" fails on the second.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty()) {
      return std::unexpected(IntegerError::InvalidDigit);
    }
  }
  std::uint64_t value = 0;
  bool too_large = false;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::unexpected(IntegerError::InvalidDigit);
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks the next step before taking it, so the multiplication cannot wrap. With max 255 and
    // value 25, digit 5 passes (250 / 10 = 25), but digit 6 does not (249 / 10 = 24).
    if (too_large || value > (max - digit) / 10) {
      too_large = true; // keep scanning: a later non-digit is reported first
      continue;
    }
    value = value * 10 + digit;
  }
  if (too_large) {
    return std::unexpected(IntegerError::TooLarge);
  }
  return value;
}

std::string_view integer_error_text(IntegerError error) {
  switch (error) {
  case IntegerError::Empty:
    return "cannot parse integer from empty string";
  case IntegerError::InvalidDigit:
    return "invalid digit found in string";
  case IntegerError::TooLarge:
    break;
  }
  return "number too large to fit in target type";
}

} // namespace vorn::runner
