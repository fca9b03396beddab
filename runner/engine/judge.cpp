/*
 * Turns the way a test ended into its verdict. The payload, null when the test raised no failure,
 * is first compared with the descriptor's panic expectation, and only a test that passes this is
 * then measured against the critical time limit. Texts placed in the messages go through
 * quoted_text, which decodes, escapes and re-encodes them one code point at a time, so that
 * arbitrary bytes stay readable on the console. A non-zero termination status becomes an error
 * text separately.
 */
#include "vorn/runner/engine/judge.h"

#include <charconv>

namespace vorn::runner {

namespace {

// Decodes one UTF-8 sequence at the front of `text`; an ill-formed sequence decodes to U+FFFD
// and consumes one byte.
char32_t next_code_point(std::string_view& text) {
  // The caller must pass non-empty text, as the first byte is read unchecked.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 1;
  char32_t value = lead;
  // Bounds for the second byte only; later bytes always span 0x80 to 0xBF. The narrowed cases
  // reject overlong forms (after E0 and F0), surrogates (after ED) and values above U+10FFFF
  // (after F4).
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else if (lead >= 0x80) {
    text.remove_prefix(1);
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text gives up only its lead byte, so each continuation
  // byte left over becomes a U+FFFD of its own.
  if (text.size() < length) {
    text.remove_prefix(1);
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[k]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
      text.remove_prefix(1);
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 82 AC starts as 0x02, becomes 0x82 and ends as
    // 0x20AC.
    value = (value << 6) | (next & 0x3F);
  }
  text.remove_prefix(length);
  return value;
}

// Control characters, line and paragraph separators, and the invisible characters that change
// how the surrounding text is shown (zero-width and direction marks, byte-order mark).
bool is_printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
    return false;
  }
  if (c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
      (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF) {
    return false;
  }
  return true;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string did_not_panic_message(const TestDescriptor& descriptor) {
  std::string message = "test did not panic as expected";
  const std::string_view path = descriptor.source_path.view();
  if (!path.empty()) {
    message += " at ";
    message += path;
    message += ':';
    message += std::to_string(descriptor.first_line);
    message += ':';
    message += std::to_string(descriptor.first_column);
  }
  return message;
}

// A break out of the switch means that a panic was expected but no payload came, and leads to the
// shared message at the end.
TestVerdict check_expectation(const TestDescriptor& descriptor, const FailurePayload* payload) {
  const PanicExpectation& expectation = descriptor.panic_expectation;
  switch (expectation.kind) {
  case PanicExpectation::Kind::No:
    return payload == nullptr ? TestVerdict(verdict::Ok{}) : TestVerdict(verdict::Failed{});
  case PanicExpectation::Kind::Yes:
    if (payload != nullptr) {
      return verdict::Ok{};
    }
    break;
  case PanicExpectation::Kind::YesWithMessage: {
    if (payload == nullptr) {
      break;
    }
    const std::string_view expected = expectation.message.view();
    if (!payload->is_text()) {
      return verdict::FailedWithMessage{"expected panic with string value,\n found non-string "
                                        "value: `" +
                                        std::string(payload->type_name()) +
                                        "`\n     expected substring: " + quoted_text(expected)};
    }
    // The expected text may stand anywhere in the panic message, and case counts.
    if (payload->text().find(expected) != std::string_view::npos) {
      return verdict::Ok{};
    }
    return verdict::FailedWithMessage{
        "panic did not contain expected string\n      panic message: " +
        quoted_text(payload->text()) + "\n expected substring: " + quoted_text(expected)};
  }
  }
  return verdict::FailedWithMessage{did_not_panic_message(descriptor)};
}

} // namespace

// Each `continue` in the switch moves on to the next code point; only characters without a short
// escape reach the code below it. Ill-formed bytes appear as U+FFFD, which counts as printable.
std::string quoted_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  while (!text.empty()) {
    const char32_t c = next_code_point(text);
    switch (c) {
    case '\\':
      out += "\\\\";
      continue;
    case '"':
      out += "\\\"";
      continue;
    case '\n':
      out += "\\n";
      continue;
    case '\r':
      out += "\\r";
      continue;
    case '\t':
      out += "\\t";
      continue;
    case '\0':
      out += "\\0";
      continue;
    default:
      break;
    }
    if (is_printable(c)) {
      append_utf8(out, c);
      continue;
    }
    char digits[8];
    const auto end =
        std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(c), 16);
    out += "\\u{";
    out.append(digits, end.ptr);
    out += '}';
  }
  out.push_back('"');
  return out;
}

TestVerdict judge(const TestDescriptor& descriptor, const FailurePayload* payload,
                  const std::optional<TimeLimits>& time_limits,
                  std::optional<std::chrono::nanoseconds> exec_time) {
  TestVerdict verdict = check_expectation(descriptor, payload);
  // The time limit can only turn a pass into TimedOut; a test that failed keeps its own verdict
  // and message. Without limits, without fail_on_critical or without a measured time, nothing is
  // checked.
  if (std::holds_alternative<verdict::Ok>(verdict) && time_limits &&
      time_limits->fail_on_critical && exec_time &&
      reaches_limit(*exec_time, limits_for(*time_limits, descriptor.kind).critical_after)) {
    return verdict::TimedOut{};
  }
  return verdict;
}

TestOutcome status_to_outcome(std::int32_t status) {
  if (status == 0) {
    return {};
  }
  return std::unexpected("the test returned a termination value with a non-zero status code (" +
                         std::to_string(status) + ") which indicates a failure");
}

} // namespace vorn::runner
