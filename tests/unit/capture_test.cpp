/*
 * Checks the capture slot, the failure report, the test scope and the stack guard. Most tests run
 * a body on a new thread whose slot holds a fresh buffer, join it, and then read what was printed
 * or reported there. The scope tests follow which raised failures still count once some have been
 * taken back. The last tests look at the alternate signal stack and end child processes on purpose
 * to see how a stack overflow differs from another fault.
 */
#include "vorn/runner/capture/capture_buffer.h"
#include "vorn/runner/capture/capture_inheritance.h"
#include "vorn/runner/capture/failure.h"
#include "vorn/runner/capture/test_scope.h"
#include "vorn/runner/process/thread_identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace vorn::runner;

CaptureHandle fresh_buffer() {
  return std::make_shared<CaptureBuffer>();
}

// Runs a body on a new thread with its own buffer in its slot, as the run engine does.
std::string captured_on_thread(std::string_view name, const std::function<void()>& body) {
  auto buffer = fresh_buffer();
  std::thread thread([&] {
    set_current_thread_name(name);
    set_capture(buffer);
    (void)catch_failure(body);
    // Empties the slot before the thread ends; the buffer itself lives on in the caller, which
    // reads it after the join.
    set_capture(nullptr);
  });
  thread.join();
  return buffer->contents();
}

TEST(FailureReport, GoesIntoTheCaptureBufferWithNameIdAndLocation) {
  const std::string captured = captured_on_thread("suite::a_test_with_a_long_name", [] {
    print_out("before\n");
    raise_failure(std::string("deliberate failure"));
  });
  // The whole text must match, so nothing else may reach the buffer. The note is optional because
  // an earlier report in the same process may have used it up. The thread name is longer than the
  // 15 characters Linux keeps for a thread, yet must appear in full.
  const std::regex expected(
      "before\n\nthread 'suite::a_test_with_a_long_name' \\([0-9]+\\) panicked at "
      ".*capture_test\\.cpp:[0-9]+:[0-9]+:\ndeliberate failure\n(note: run with `VORN_BACKTRACE=1` "
      "environment variable to display a backtrace\n)?");
  EXPECT_TRUE(std::regex_match(captured, expected)) << captured;
}

TEST(FailureReport, ForeignExceptionsAreReportedWhereTheyWereCaught) {
  std::string payload;
  const std::string captured = captured_on_thread("t", [&] {
    const auto result = catch_failure([] { throw std::runtime_error("out of range"); });
    payload = std::string(result.error().text());
    // A thrown value that is neither text nor a standard exception keeps its type name, while the
    // report only says that it is not text.
    const auto other = catch_failure([] { throw 42; });
    EXPECT_FALSE(other.error().is_text());
    EXPECT_EQ(other.error().type_name(), "int");
  });
  EXPECT_EQ(payload, "out of range");
  EXPECT_NE(captured.find(":\nout of range\n"), std::string::npos) << captured;
  EXPECT_NE(captured.find(":\nfailure value that is not text\n"), std::string::npos) << captured;
}

TEST(FailureReport, UnnamedThreadsAndNonTextPayloads) {
  auto buffer = fresh_buffer();
  // Optional so that the thread can fill it in; it is read only after the join.
  std::optional<CatchResult<void>> result;
  std::thread thread([&] {
    set_capture(buffer);
    result = catch_failure([] { raise_failure(3.5); });
    set_capture(nullptr);
  });
  thread.join();
  ASSERT_FALSE(result->has_value());
  EXPECT_FALSE(result->error().is_text());
  EXPECT_EQ(result->error().type_name(), "double");
  EXPECT_EQ(std::any_cast<double>(*result->error().other_value()), 3.5);
  // rfind with position 0 tests for a prefix: the report must be the first thing in the buffer.
  EXPECT_EQ(buffer->contents().rfind("\nthread '<unnamed>' (", 0), 0u) << buffer->contents();
}

TEST(FailureReport, LongReportsAreWrittenWhole) {
  const std::string long_text(2000, 'x');
  const std::string captured = captured_on_thread("t", [&] { raise_failure(long_text); });
  EXPECT_NE(captured.find(":\n" + long_text + "\n"), std::string::npos);
}

TEST(Capture, ThreadsStartedByACapturedBodyInheritItsBuffer) {
  // Has to come before the threads below are started, as they never set a capture slot themselves.
  enable_capture_inheritance();
  const std::string captured = captured_on_thread("parent", [] {
    print_out("parent\n");
    std::thread child([] { print_out("child\n"); });
    // Joining before the next print fixes the order of the lines, which the exact comparison
    // needs.
    child.join();
    std::cout << "via cout " << 42 << std::endl;
    std::thread cerr_child([] { std::cerr << "via cerr\n"; });
    cerr_child.join();
  });
  EXPECT_EQ(captured, "parent\nchild\nvia cout 42\nvia cerr\n");
}

TEST(Capture, SetCaptureReturnsThePreviousContent) {
  auto first = fresh_buffer();
  auto second = fresh_buffer();
  // This runs on the test's own thread, whose slot must be empty at the start; the last call
  // empties it again for the tests that follow.
  EXPECT_EQ(set_capture(first), nullptr);
  EXPECT_EQ(set_capture(second), first);
  print_err("to second");
  EXPECT_EQ(set_capture(nullptr), second);
  EXPECT_EQ(second->contents(), "to second");
  EXPECT_EQ(first->contents(), "");
}

TEST(Capture, UncaughtFailureEndsOnlyItsThread) {
  auto buffer = fresh_buffer();
  bool after = false;
  std::thread thread([&] {
    set_capture(buffer);
    // No catch_failure surrounds this, so the failure leaves the thread's body. The process must
    // go on and the report must still reach the buffer.
    raise_failure("nobody catches this");
    after = true;
  });
  thread.join();
  EXPECT_FALSE(after);
  EXPECT_NE(buffer->contents().find("nobody catches this"), std::string::npos);
}

} // namespace

namespace {

// Each frame keeps a buffer alive across the call, so the recursion is neither a loop nor small.
[[gnu::noinline]] unsigned recurse_deeply(unsigned depth) {
  volatile char frame[512];
  frame[depth % sizeof frame] = static_cast<char>(depth);
  // Gives the recursion a formal end that no stack can reach: 2^32 frames of at least 512 bytes
  // are 2 TiB.
  if (depth == UINT_MAX) {
    return frame[0];
  }
  // Reading the frame after the call keeps the call from being turned into a jump.
  return recurse_deeply(depth + 1) + frame[0];
}

#if VORN_TESTS_UNDER_EMULATOR
// The emulator reports on standard error the signal that ended the emulated program.
constexpr const char* kSegmentationFaultEnd =
    "^qemu: uncaught target signal 11 \\(Segmentation fault\\) - core dumped\n$";
#else
// Nothing at all on standard error: the guard must stay silent about faults that are not
// overflows.
constexpr const char* kSegmentationFaultEnd = "^$";
#endif

void run_on_thread(void (*body)()) {
  std::thread thread(body);
  thread.join();
}

// The kernel's largest signal frame (vector registers included) plus room for the handler, and
// never less than 64 KiB; every thread, new or reusing an ended thread's stack, gets that size.
// The scope's bookkeeping: what is taken back no longer counts, the earliest failure left is the
// one judged, and a failure after the end is late.
TEST(TestScope, KeepsTheEarliestFailureThatNothingTook) {
  struct Case {
    const char* name;
    std::vector<std::string> raised;
    std::vector<std::size_t> taken; // indices into raised
    std::optional<std::string> left;
  };
  const Case cases[] = {
      {"nothing raised", {}, {}, std::nullopt},
      {"one swallowed", {"a"}, {}, "a"},
      {"one taken", {"a"}, {0}, std::nullopt},
      {"first taken, second swallowed", {"a", "b"}, {0}, "b"},
      {"second taken, first swallowed", {"a", "b"}, {1}, "a"},
      {"all taken", {"a", "b", "c"}, {2, 0, 1}, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new scope for each case, since finish() closes it for good.
    TestScope scope("suite::test", nullptr);
    std::vector<std::uint64_t> tokens;
    for (const std::string& text : c.raised) {
      // The token identifies this one failure, so that forget() can take it back in any order.
      const std::optional<std::uint64_t> token = scope.record(FailurePayload(text));
      ASSERT_TRUE(token.has_value()) << c.name;
      tokens.push_back(*token);
    }
    for (const std::size_t index : c.taken) {
      scope.forget(tokens[index]);
    }
    const std::optional<FailurePayload> left = scope.finish();
    ASSERT_EQ(left.has_value(), c.left.has_value()) << c.name;
    if (left) {
      EXPECT_EQ(left->text(), *c.left) << c.name;
    }
    EXPECT_FALSE(scope.record(FailurePayload("late")).has_value()) << c.name;
  }
}

TEST(TestScope, FailuresOnThreadsTheTestStartsAreRecordedAndCaughtOnesAreNot) {
  TestScope scope("suite::test", nullptr);
  // The handle shares ownership of this int but points to the scope, so dropping the last handle
  // frees the int and never the scope, which lives on the stack.
  auto owner = std::make_shared<int>(0);
  set_test_scope(TestScopeHandle(owner, &scope));
  // A plain catch (...) does not take the failure back, so it still counts; the catch_failure on
  // the next thread does.
  std::thread([] {
    try {
      raise_failure("swallowed on a thread");
    } catch (...) {
    }
  }).join();
  std::thread([] { (void)catch_failure([] { raise_failure("taken on a thread"); }); }).join();
  // Takes the scope out of the slot before it is finished and destroyed.
  set_test_scope(nullptr);
  const std::optional<FailurePayload> left = scope.finish();
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(left->text(), "swallowed on a thread");
}

TEST(StackGuard, AlternateStackHoldsTheLargestSignalFrame) {
  const long reported = ::sysconf(_SC_MINSIGSTKSZ);
  ASSERT_GT(reported, 0);
  // A reported 2048 bytes gives 18 KiB, so 64 KiB wins; above 48 KiB the reported size plus 16 KiB
  // is larger.
  const auto wanted =
      std::max<std::size_t>(64 * 1024, static_cast<std::size_t>(reported) + 16 * 1024);
  // Later rounds may get the stack of a thread that has ended, which must be set up just as well.
  for (int round = 0; round < 3; ++round) {
    // With a null first argument sigaltstack changes nothing and only fills this in for the
    // calling thread.
    stack_t current{};
    std::thread([&] { ::sigaltstack(nullptr, &current); }).join();
    EXPECT_EQ(current.ss_flags & SS_DISABLE, 0);
    EXPECT_NE(current.ss_sp, nullptr);
    EXPECT_GE(current.ss_size, wanted);
  }
  stack_t main_stack{};
  ::sigaltstack(nullptr, &main_stack);
  EXPECT_GE(main_stack.ss_size, wanted);
}

TEST(StackGuardDeathTest, OverflowOnAnyThreadIsReportedAndAborts) {
  // This style starts the test program afresh for the child instead of going on in a forked copy,
  // which matters as the statement starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Passing the result to exit keeps the recursion from being dropped as unused.
  EXPECT_EXIT(run_on_thread([] { std::exit(static_cast<int>(recurse_deeply(0))); }),
              testing::KilledBySignal(SIGABRT),
              "\nthread '<unnamed>' \\([0-9]+\\) has overflowed its stack\nfatal runtime error: "
              "stack overflow, aborting\n");
}

TEST(StackGuardDeathTest, OtherFaultsKeepTheirNormalEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A write into a page that allows no access: a plain fault, far from any stack.
  EXPECT_EXIT(run_on_thread([] {
                void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                *static_cast<volatile int*>(page) = 1;
              }),
              testing::KilledBySignal(SIGSEGV), kSegmentationFaultEnd);
}

} // namespace
