/*
 * Checks the text form in which a test's result travels between processes: encode_result() writes
 * a verdict, an optional time and a flag, and decode_result() gives them back or gives nothing.
 * One test sends results there and back, the other damages one encoded result and expects it to be
 * refused.
 */
#include "vorn/runner/engine/result_wire.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::runner {
namespace {

using namespace std::chrono_literals;

// The message of a failure, or the reason of a skip, after a mark of which it is.
std::string message_of(const TestVerdict& verdict) {
  // The mark keeps an empty text apart from none: FailedWithMessage{""} gives "message ", while
  // Failed gives "".
  if (const auto* failed = std::get_if<verdict::FailedWithMessage>(&verdict)) {
    return "message " + failed->message;
  }
  if (const auto* ignored = std::get_if<verdict::Ignored>(&verdict);
      ignored && ignored->skip_reason) {
    return "skipped " + *ignored->skip_reason;
  }
  return "";
}

TEST(ResultWire, EveryVerdictOfATestsProcessComesBackAsItWasSent) {
  const TestVerdict verdicts[] = {verdict::Ok{},
                                  verdict::Failed{},
                                  verdict::FailedWithMessage{"panicked\nat here"},
                                  verdict::FailedWithMessage{""},
                                  verdict::Ignored{},
                                  verdict::Ignored{"no device"},
                                  verdict::Ignored{""},
                                  verdict::TimedOut{}};
  for (const TestVerdict& sent : verdicts) {
    for (const std::optional<std::chrono::nanoseconds> time :
         {std::optional<std::chrono::nanoseconds>(), std::optional(1234567ns)}) {
      for (const bool note : {false, true}) {
        const std::optional<WireResult> back = decode_result(encode_result(sent, time, note));
        // Stops here when nothing was decoded, since the lines below read through the optional.
        ASSERT_TRUE(back);
        // The index is needed beside the text, because Ok, Failed and TimedOut all have the text
        // "".
        EXPECT_EQ(back->verdict.index(), sent.index());
        EXPECT_EQ(message_of(back->verdict), message_of(sent));
        EXPECT_EQ(back->exec_time, time);
        EXPECT_EQ(back->backtrace_note_written, note);
      }
    }
  }
}

TEST(ResultWire, AResultCutShortOrAlteredIsNoResult) {
  const std::string whole = encode_result(verdict::FailedWithMessage{"the message"}, 5ns, false);
  // Tries every shorter beginning, from the empty text to the one lacking only the last byte.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    EXPECT_FALSE(decode_result(std::string_view(whole).substr(0, length))) << length;
  }
  EXPECT_FALSE(decode_result(whole + "x"));
  std::string bad_tag = whole;
  // Replaces the byte right after the 12 characters of the prefix and leaves the length as it was,
  // so the refusal cannot come from a length check.
  bad_tag[std::string_view("vorn-result:").size()] = 9;
  EXPECT_FALSE(decode_result(bad_tag));
}

} // namespace
} // namespace vorn::runner
