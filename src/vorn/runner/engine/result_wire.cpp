/*
 * Turns a test's verdict, time and backtrace-note flag into one byte string and back. The encoder
 * writes a start mark, one tag byte, three 64-bit numbers (flags, time, message length), the
 * message and an end mark. The decoder takes the fields off the front in that same order, so a
 * change to one side needs the same change in the other. Input that fails a check gives no result
 * rather than a partial one.
 */
#include "vorn/runner/engine/result_wire.h"

#include <cstdint>
#include <cstring>

namespace vorn::runner {

namespace {

// A start and an end mark around the fields: a result cut short cannot pass as whole.
constexpr std::string_view kStart = "vorn-result:";
constexpr std::string_view kEnd = ":end";

// Bits of the flags field.
constexpr std::uint64_t kHasTime = 1;
constexpr std::uint64_t kNoteWritten = 2;

// Skipped: ignored by the test itself, its reason in the message field.
enum class Tag : std::uint8_t { Ok, Failed, FailedWithMessage, Ignored, TimedOut, Skipped };

// Copies the value in the machine's own byte order, so reader and writer must share it.
void append_u64(std::string& bytes, std::uint64_t value) {
  char raw[sizeof value];
  std::memcpy(raw, &value, sizeof value);
  bytes.append(raw, sizeof raw);
}

// Takes eight bytes off the front of the view; with fewer left, it changes neither argument.
bool take_u64(std::string_view& bytes, std::uint64_t& value) {
  if (bytes.size() < sizeof value) {
    return false;
  }
  std::memcpy(&value, bytes.data(), sizeof value);
  bytes.remove_prefix(sizeof value);
  return true;
}

Tag tag_of(const TestVerdict& verdict) {
  if (std::holds_alternative<verdict::Ok>(verdict)) {
    return Tag::Ok;
  }
  if (std::holds_alternative<verdict::FailedWithMessage>(verdict)) {
    return Tag::FailedWithMessage;
  }
  if (const auto* ignored = std::get_if<verdict::Ignored>(&verdict)) {
    // Tests whether a reason is present, not its text: an empty reason still travels as Skipped
    // and comes back as an empty reason.
    return ignored->skip_reason ? Tag::Skipped : Tag::Ignored;
  }
  if (std::holds_alternative<verdict::TimedOut>(verdict)) {
    return Tag::TimedOut;
  }
  // A benchmark is measured in the runner's own process, never in a test's.
  return Tag::Failed;
}

} // namespace

std::string encode_result(const TestVerdict& verdict,
                          std::optional<std::chrono::nanoseconds> exec_time,
                          bool backtrace_note_written) {
  std::string_view message;
  if (const auto* failed = std::get_if<verdict::FailedWithMessage>(&verdict)) {
    message = failed->message;
  } else if (const auto* ignored = std::get_if<verdict::Ignored>(&verdict);
             ignored != nullptr && ignored->skip_reason) {
    message = *ignored->skip_reason;
  }
  std::string bytes;
  // With a 4-byte message this is 12 + 1 + 24 + 4 + 4 = 45 bytes.
  bytes.reserve(kStart.size() + 1 + 3 * sizeof(std::uint64_t) + message.size() + kEnd.size());
  bytes.append(kStart);
  bytes.push_back(static_cast<char>(tag_of(verdict)));
  append_u64(bytes, (exec_time ? kHasTime : 0) | (backtrace_note_written ? kNoteWritten : 0));
  // A missing time is written as 0; the flag tells it from a measured time of 0.
  append_u64(bytes, exec_time ? static_cast<std::uint64_t>(exec_time->count()) : 0);
  append_u64(bytes, message.size());
  bytes.append(message);
  bytes.append(kEnd);
  return bytes;
}

std::optional<WireResult> decode_result(std::string_view bytes) {
  if (!bytes.starts_with(kStart) || !bytes.ends_with(kEnd)) {
    return std::nullopt;
  }
  bytes.remove_prefix(kStart.size());
  bytes.remove_suffix(kEnd.size());
  if (bytes.empty()) {
    return std::nullopt;
  }
  const auto tag = static_cast<Tag>(bytes.front());
  bytes.remove_prefix(1);
  std::uint64_t flags = 0;
  std::uint64_t time = 0;
  std::uint64_t message_size = 0;
  // What remains after the three numbers must be exactly the message, so a message may itself
  // contain the end mark. Unknown flag bits are refused.
  if (!take_u64(bytes, flags) || !take_u64(bytes, time) || !take_u64(bytes, message_size) ||
      (flags & ~(kHasTime | kNoteWritten)) != 0 || message_size != bytes.size()) {
    return std::nullopt;
  }
  WireResult result;
  result.backtrace_note_written = (flags & kNoteWritten) != 0;
  if ((flags & kHasTime) != 0) {
    result.exec_time = std::chrono::nanoseconds(static_cast<std::int64_t>(time));
  }
  switch (tag) {
  case Tag::Ok:
    result.verdict = verdict::Ok{};
    break;
  case Tag::Failed:
    result.verdict = verdict::Failed{};
    break;
  case Tag::FailedWithMessage:
    result.verdict = verdict::FailedWithMessage{std::string(bytes)};
    break;
  case Tag::Ignored:
    result.verdict = verdict::Ignored{};
    break;
  case Tag::TimedOut:
    result.verdict = verdict::TimedOut{};
    break;
  case Tag::Skipped:
    result.verdict = verdict::Ignored{std::string(bytes)};
    break;
  // The tag was cast from a raw byte and may match no enumerator.
  default:
    return std::nullopt;
  }
  // Only these two tags carry text; with another tag, leftover bytes make the result invalid.
  if (tag != Tag::FailedWithMessage && tag != Tag::Skipped && !bytes.empty()) {
    return std::nullopt;
  }
  return result;
}

} // namespace vorn::runner
