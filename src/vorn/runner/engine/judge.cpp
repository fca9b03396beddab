/*
 * Turns what a finished test left behind into its verdict. judge settles a skip first, then lets
 * check_expectation compare the failure payload with the panic the test declared, and last may
 * turn a pass into a timeout. Messages that show expected or actual panic text pass it through
 * quoted_with_code_point_escapes, which reads one character at a time. status_to_outcome stands
 * apart and converts a returned status code into an outcome.
 */
#include "vorn/runner/engine/judge.h"

#include "vorn/runner/text/utf8.h"

#include <charconv>

namespace vorn::runner {

namespace {

// The next character of `text`; a byte that does not start a well-formed character reads as
// U+FFFD on its own.
char32_t next_code_point(std::string_view& text) {
  const utf8::Decoded decoded = utf8::decode_front(text);
  text.remove_prefix(decoded.valid ? decoded.length : 1);
  return decoded.code_point;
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
  // U+FFFD gets here too, so a malformed byte is shown as that character and not as an escape.
  return true;
}

std::string did_not_panic_message(const TestDescriptor& descriptor) {
  std::string message = "test did not panic as expected";
  const std::string_view path = descriptor.source_path.view();
  // Without a source path the line and column would mean nothing, so the whole position is left
  // out.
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

// A null payload means the test ended without failing. Both kinds that expect a panic break out of
// the switch in that case and share the message at the end.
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
      return verdict::FailedWithMessage{
          "expected panic with string value,\n found non-string "
          "value: `" +
          std::string(payload->type_name()) +
          "`\n     expected substring: " + quoted_with_code_point_escapes(expected)};
    }
    // A plain, case-sensitive substring search: expecting "index 5" also accepts "index 51 out of
    // range".
    if (payload->text().find(expected) != std::string_view::npos) {
      return verdict::Ok{};
    }
    return verdict::FailedWithMessage{
        "panic did not contain expected string\n      panic message: " +
        quoted_with_code_point_escapes(payload->text()) +
        "\n expected substring: " + quoted_with_code_point_escapes(expected)};
  }
  }
  return verdict::FailedWithMessage{did_not_panic_message(descriptor)};
}

} // namespace

std::string quoted_with_code_point_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  while (!text.empty()) {
    // Takes at least one byte off `text`, which is what ends the loop.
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
      utf8::append_encoded(out, c);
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
                  std::optional<std::chrono::nanoseconds> exec_time,
                  std::optional<std::string> skip_reason) {
  if (skip_reason && payload == nullptr) [[unlikely]] {
    return verdict::Ignored{std::move(skip_reason)};
  }
  // A test that skipped but also failed arrives here with its payload, so a declared panic still
  // makes it Ok.
  TestVerdict verdict = check_expectation(descriptor, payload);
  // Only a pass can become a timeout; a failed test keeps its own message however long it took.
  // Without limits, without fail_on_critical or without a measured time, the pass stands.
  if (std::holds_alternative<verdict::Ok>(verdict) && time_limits &&
      time_limits->fail_on_critical && exec_time &&
      reaches_limit(*exec_time, limits_for(*time_limits, descriptor.kind).critical_after)) {
    return verdict::TimedOut{};
  }
  return verdict;
}

} // namespace vorn::runner

namespace vorn::internal {

// Zero alone gives the default outcome; a negative status fails just as a positive one does.
runner::TestOutcome status_to_outcome(std::int32_t status) {
  if (status == 0) {
    return {};
  }
  return runner::TestOutcome::failure(
      "the test returned a termination value with a non-zero status code (" +
      std::to_string(status) + ") which indicates a failure");
}

} // namespace vorn::internal
