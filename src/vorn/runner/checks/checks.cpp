#include "vorn/runner/checks.h"

#include "vorn/runner/capture/failure.h"

#include <string>

#include <cxxabi.h>

namespace vorn::internal {

using runner::detail::raise_check_failure;
using runner::exception_text;

void fail_check(std::string_view message, std::source_location location) {
  std::string text = "assertion failed";
  if (!message.empty()) {
    text.append(": ").append(message);
  }
  raise_check_failure(std::move(text), location);
}

void fail_relation(std::string_view relation, std::string_view message, const std::string& left,
                   const std::string& right, std::source_location location) {
  std::string text = "assertion `left ";
  text.append(relation).append(" right` failed");
  if (!message.empty()) {
    text.append(": ").append(message);
  }
  text.append("\n  left: ").append(left).append("\n right: ").append(right);
  raise_check_failure(std::move(text), location);
}

namespace {

[[noreturn]] void fail_no_exception(std::string_view expected_type, std::source_location location) {
  std::string text = "assertion failed: expected an exception of type `";
  text.append(expected_type).append("`, but none was thrown");
  raise_check_failure(std::move(text), location);
}

[[noreturn]] void fail_other_exception(std::string_view expected_type, std::exception_ptr thrown,
                                       std::source_location location) {
  std::string text = "assertion failed: expected an exception of type `";
  text.append(expected_type).append("`, but ");
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& exception) {
    text.append("`").append(demangled_type_name(typeid(exception))).append("` was thrown: ");
    text.append(exception_text(exception));
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    text.append("`")
        .append(type != nullptr ? demangled_type_name(*type) : std::string("unknown"))
        .append("` was thrown");
  }
  raise_check_failure(std::move(text), location);
}

} // namespace

void check_throws(ErasedCall call, void* body, ExceptionMatcher matches,
                  const std::type_info* expected, std::source_location location) {
  const std::string expected_type =
      demangled_type_name(expected != nullptr ? *expected : typeid(runner::FailureSignal));
  try {
    call(body);
  } catch (runner::FailureSignal& signal) {
    if (matches == nullptr) {
      runner::detail::take_failure(signal); // expected: it does not count against the test
      return;
    }
    throw;
  } catch (...) {
    std::exception_ptr thrown = std::current_exception();
    if (!thrown) {
      throw; // the forced unwinding of a thread exit, which must go on to the thread's end
    }
    if (matches != nullptr && matches(thrown)) {
      return;
    }
    fail_other_exception(expected_type, std::move(thrown), location);
  }
  fail_no_exception(expected_type, location);
}

} // namespace vorn::internal
