/*
 * Checks the text form of a backtrace in both styles and the helper that cuts a demangled symbol
 * down to its qualified name. The backtrace tests look for real frames of this program, so the
 * names of the probe function and of the tests are part of the expected text.
 */
#include "vorn/runner/capture/backtrace_text.h"

#include <gtest/gtest.h>

#include <string>

namespace backtrace_probe {

// Kept out of line so that it has a frame of its own to be found in the trace.
[[gnu::noinline]] std::string short_backtrace_from_here() {
  std::string text = vorn::runner::backtrace_text(vorn::runner::BacktraceStyle::Short);
  asm volatile(""); // keeps the call above from being a tail position
  return text;
}

} // namespace backtrace_probe

namespace vorn::runner {
namespace {

// Only the outer parameter list and return type go: parentheses in "(anonymous namespace)" and in
// template arguments stay, and a lambda is named by the function around it.
TEST(QualifiedName, DropsReturnTypeAndParameters) {
  struct Case {
    const char* demangled;
    const char* qualified;
  };
  for (const Case& c : {
           Case{"main", "main"},
           Case{"(anonymous namespace)::fails_with_output()",
                "(anonymous namespace)::fails_with_output"},
           Case{"vorn::runner::raise_failure(vorn::runner::FailurePayload, "
                "vorn::runner::SourcePosition)",
                "vorn::runner::raise_failure"},
           Case{"void std::__invoke_impl<void, void (*&)(int), int>(std::__invoke_other, "
                "void (*&)(int), int&&)",
                "std::__invoke_impl<void, void (*&)(int), int>"},
           Case{
               "std::thread::_State_impl<std::thread::_Invoker<std::tuple<void (*)()> > "
               ">::_M_run()",
               "std::thread::_State_impl<std::thread::_Invoker<std::tuple<void (*)()> > >::_M_run"},
           Case{"my_suite::body()::{lambda()#1}::operator()() const", "my_suite::body"},
       }) {
    EXPECT_EQ(qualified_name(c.demangled), c.qualified) << c.demangled;
  }
}

TEST(BacktraceText, ShortStyleShowsTheCallerAndNotTheRunner) {
  const std::string text = backtrace_probe::short_backtrace_from_here();
  EXPECT_TRUE(text.starts_with("stack backtrace:\n")) << text;
  // The [abi:cxx11] tag comes from libstdc++, which marks functions that return its newer
  // std::string.
  EXPECT_NE(text.find(": backtrace_probe::short_backtrace_from_here[abi:cxx11]()\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("vorn::runner::backtrace_text"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("note: Some details are omitted, run with `VORN_BACKTRACE=full` for "
                             "a verbose backtrace.\n"))
      << text;
}

TEST(BacktraceText, FullStyleShowsEveryFrameWithItsAddress) {
  const std::string text = backtrace_text(BacktraceStyle::Full);
  // GoogleTest builds the class name from the suite and test names, so renaming this test means
  // changing this text.
  EXPECT_NE(text.find(" - vorn::runner::(anonymous namespace)::"
                      "BacktraceText_FullStyleShowsEveryFrameWithItsAddress_Test::TestBody()\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("   0: 0x"), std::string::npos) << text;
  EXPECT_EQ(text.find("note:"), std::string::npos) << text;
}

} // namespace
} // namespace vorn::runner
