/*
 * Builds the texts of failed checks and raises or records them. The fail_ functions pass their
 * text to fail_check_where_it_can and the record_ functions to record_check_failure, with shared
 * text builders so that a check reads the same either way. These functions compare nothing: a call
 * to one is already a failure. check_near does its own comparison, and check_throws runs a body
 * and sorts what leaves it into an accepted exception, a failure of the check, or something passed
 * on untouched.
 */
#include "vorn/runner/checks.h"

#include "vorn/runner/capture/failure.h"
#include "vorn/runner/checks/line_diff_text.h"

#include <cmath>
#include <string>
#include <utility>

#include <cxxabi.h>

namespace vorn::internal {

using runner::exception_text;
using runner::detail::fail_check_where_it_can;
using runner::detail::raise_check_failure;
using runner::detail::record_check_failure;

namespace {

std::string check_text(std::string_view message) {
  std::string text = "assertion failed";
  if (!message.empty()) {
    text.append(": ").append(message);
  }
  return text;
}

// With relation "<", message "size" and values 5 and 3, the first line reads "assertion `left <
// right` failed: size", followed by one line for each value. The extra space before "right" lines
// its colon up with that of "left".
std::string relation_text(std::string_view relation, std::string_view message,
                          const std::string& left, const std::string& right) {
  std::string text = "assertion `left ";
  text.append(relation).append(" right` failed");
  if (!message.empty()) {
    text.append(": ").append(message);
  }
  text.append("\n  left: ").append(left).append("\n right: ").append(right);
  return text;
}

// The values are shown quoted, but the line diff is given the raw texts, before any escaping.
std::string equal_texts_text(std::string_view message, std::string_view left,
                             std::string_view right) {
  std::string text =
      relation_text("==", message, quoted_with_byte_escapes(left), quoted_with_byte_escapes(right));
  text.append(line_diff_text(left, right));
  return text;
}

} // namespace

void fail_check(std::string_view message, runner::SourcePosition location) {
  fail_check_where_it_can(check_text(message), location);
}

void fail_relation(std::string_view relation, std::string_view message, const std::string& left,
                   const std::string& right, runner::SourcePosition location) {
  fail_check_where_it_can(relation_text(relation, message, left, right), location);
}

void record_check(std::string_view message, runner::SourcePosition location) {
  record_check_failure(check_text(message), location);
}

void record_relation(std::string_view relation, std::string_view message, const std::string& left,
                     const std::string& right, runner::SourcePosition location) {
  record_check_failure(relation_text(relation, message, left, right), location);
}

void fail_equal_texts(std::string_view message, std::string_view left, std::string_view right,
                      runner::SourcePosition location) {
  fail_check_where_it_can(equal_texts_text(message, left, right), location);
}

void record_equal_texts(std::string_view message, std::string_view left, std::string_view right,
                        runner::SourcePosition location) {
  record_check_failure(equal_texts_text(message, left, right), location);
}

// The bound is inclusive: 1.0 and 1.5 are near with tolerance 0.5. Infinities are compared with ==
// because subtracting equal ones gives NaN, which would fail, while an infinite tolerance would
// accept an infinity against any finite number. A NaN operand needs no test of its own, since each
// comparison with it is false.
void check_near(Severity severity, double left, double right, double tolerance,
                std::string_view message, runner::SourcePosition location) {
  // NaN is near nothing (nor is anything near with a NaN tolerance); an infinity is near only
  // the same infinity, whatever the tolerance.
  const bool near = !std::isnan(tolerance) &&
                    (std::isinf(left) || std::isinf(right) ? left == right
                                                           : std::fabs(left - right) <= tolerance);
  if (near) {
    return;
  }
  std::string text = "assertion `|left - right| <= tolerance` failed";
  if (!message.empty()) {
    text.append(": ").append(message);
  }
  text.append("\n  left: ").append(value_text(left));
  text.append("\n right: ").append(value_text(right));
  text.append("\n  diff: ").append(value_text(std::fabs(left - right)));
  text.append(" > tolerance ").append(value_text(tolerance));
  if (severity == Severity::Fatal) {
    fail_check_where_it_can(std::move(text), location);
    // Should the call above come back, going on would record the same check a second time, with a
    // text already moved from.
    return;
  }
  record_check_failure(std::move(text), location);
}

namespace {

[[noreturn]] void fail_no_exception(std::string_view expected_type,
                                    runner::SourcePosition location) {
  std::string text = "assertion failed: expected an exception of type `";
  text.append(expected_type).append("`, but none was thrown");
  raise_check_failure(std::move(text), location);
}

[[noreturn]] void fail_other_exception(std::string_view expected_type, std::exception_ptr thrown,
                                       runner::SourcePosition location) {
  std::string text = "assertion failed: expected an exception of type `";
  text.append(expected_type).append("`, but ");
  try {
    // Rethrowing is how the handlers below get at the type and text of an exception held only by
    // pointer.
    std::rethrow_exception(std::move(thrown));
  } catch (const std::exception& exception) {
    // typeid on the reference gives the dynamic type, so a std::runtime_error is reported under
    // its own name and not as std::exception.
    text.append("`").append(demangled_type_name(typeid(exception))).append("` was thrown: ");
    text.append(exception_text(exception));
  } catch (...) {
    // Null for an exception that did not come from a C++ throw, hence the fallback name.
    const std::type_info* type = abi::__cxa_current_exception_type();
    text.append("`")
        .append(type != nullptr ? demangled_type_name(*type) : std::string("unknown"))
        .append("` was thrown");
  }
  raise_check_failure(std::move(text), location);
}

} // namespace

namespace {

// What the thrown exception says: its what(), or for a failure report its text.
std::string thrown_text(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& exception) {
    return exception_text(exception);
  } catch (...) {
    // A thrown value such as an int carries no text, so it can satisfy only an empty expected
    // text.
    return {};
  }
}

void check_text_of_thrown(std::string_view expected_type, const std::string_view* expected_text,
                          std::string_view text, runner::SourcePosition location) {
  // A null pointer means that the caller set no condition on the text. An empty expected text is
  // found at position 0 of every text, so it passes too.
  if (expected_text == nullptr || text.find(*expected_text) != std::string_view::npos) {
    return;
  }
  std::string report = "assertion failed: expected an exception of type `";
  report.append(expected_type).append("` whose text contains ");
  report.append(value_text(*expected_text)).append(", but its text was ");
  report.append(value_text(text));
  raise_check_failure(std::move(report), location);
}

} // namespace

// A null `matches` selects the mode in which the body must raise a failure report; otherwise
// `matches` decides whether the exception is of the expected type. Returning normally means that
// the check passed.
void check_throws(ErasedCall call, void* body, ExceptionMatcher matches,
                  const std::type_info* expected, const std::string_view* expected_text,
                  runner::SourcePosition location) {
  const std::string expected_type =
      demangled_type_name(expected != nullptr ? *expected : typeid(runner::FailureSignal));
  try {
    call(body);
  } catch (runner::FailureSignal& signal) {
    if (matches != nullptr) {
      throw; // a failure report is not an exception in this sense: it ends the test as usual
    }
    // Taken before the text is compared, so that on a mismatch only the new failure about the text
    // counts.
    runner::detail::take_failure(signal); // expected: it does not count against the test
    check_text_of_thrown(expected_type, expected_text, signal.payload().text(), location);
    return;
  } catch (const runner::SkipSignal&) {
    throw; // a skip ends the test, whatever the body was expected to throw
  } catch (...) {
    std::exception_ptr thrown = std::current_exception();
    if (!thrown) {
      throw; // the forced unwinding of a thread exit, which must go on to the thread's end
    }
    // Without a matcher a failure report was expected, so any exception that gets here is of the
    // wrong type.
    if (matches == nullptr || !matches(thrown)) {
      fail_other_exception(expected_type, std::move(thrown), location);
    }
    if (expected_text != nullptr) {
      check_text_of_thrown(expected_type, expected_text, thrown_text(thrown), location);
    }
    return;
  }
  // Raised outside the try block: inside it, with a null `matches`, the handler above would take
  // this very failure as the expected one.
  fail_no_exception(expected_type, location);
}

} // namespace vorn::internal
