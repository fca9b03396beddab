#include "vorn/runner/checks/checks.h"

#include <string>

#include <cxxabi.h>

namespace vorn::runner::detail {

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

void fail_no_exception(std::string_view expected_type, std::source_location location) {
  std::string text = "assertion failed: expected an exception of type `";
  text.append(expected_type).append("`, but none was thrown");
  raise_check_failure(std::move(text), location);
}

void fail_other_exception(std::string_view expected_type, std::exception_ptr thrown,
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

} // namespace vorn::runner::detail
