/*
 * Checks the context lines that a failure report carries after its message. Each body runs on a
 * new thread with its own capture buffer, raises a failure, and the report is compared from the
 * message onwards, since the thread id and location before it vary.
 */
#include "vorn/runner/capture/capture_buffer.h"
#include "vorn/runner/capture/capture_inheritance.h"
#include "vorn/runner/capture/failure.h"
#include "vorn/runner/context.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using namespace vorn::runner;

constexpr std::string_view kNote =
    "note: run with `VORN_BACKTRACE=1` environment variable to display a backtrace\n";

// What follows the location line of the report that `body` raises on its own thread, without
// the one-time note.
template <class Body> std::string report_after_location(Body body) {
  const auto buffer = std::make_shared<CaptureBuffer>();
  std::thread thread([&] {
    set_capture(buffer);
    (void)catch_failure(body);
    set_capture(nullptr);
  });
  thread.join();
  std::string text = buffer->contents();
  // Which report gets the note depends on what ran earlier in the process, so it is cut out
  // wherever it appears.
  if (const std::size_t note = text.find(kNote); note != std::string::npos) {
    text.erase(note, kNote.size());
  }
  const std::size_t start = text.find(":\n");
  return start == std::string::npos ? text : text.substr(start + 2);
}

TEST(FailureContext, ScopesStackOuterFirstAndEndWithTheirScope) {
  EXPECT_EQ(report_after_location([] {
              const auto outer = context("table ", "shapes");
              {
                const auto inner = context("row ", 3);
                // A std::string is shown in quotes, a literal is not.
                const auto innermost = context(std::string("a=1"), " at ", 2.5);
                raise_failure("boom");
              }
            }),
            "boom\n  context: table shapes\n  context: row 3\n  context: \"a=1\" at 2.5\n");
  EXPECT_EQ(report_after_location([] {
              { const auto gone = context("row ", 3); }
              raise_failure("boom");
            }),
            "boom\n");
}

TEST(FailureContext, LvaluesAreReadWhenTheReportIsWritten) {
  EXPECT_EQ(report_after_location([] {
              int row = 1;
              const std::string name = "first";
              // The scope refers to row and name, so they are declared before it and outlive it.
              const auto scope = context("row ", row, ": ", name);
              row = 7;
              raise_failure("boom");
            }),
            "boom\n  context: row 7: \"first\"\n");
}

TEST(FailureContext, AStartedThreadSeesItsStartersScopesAsTheyWereAtItsStart) {
  enable_capture_inheritance();
  EXPECT_EQ(report_after_location([] {
              int row = 1;
              const auto scope = context("row ", row);
              std::thread child([] {
                const auto own = context("worker");
                raise_failure("boom");
              });
              // The child may report before or after this assignment; the expected text holds
              // either way because the starter's values were fixed when the thread started.
              row = 2;
              child.join();
            }),
            "boom\n  context: row 1\n  context: worker\n");
}

} // namespace
