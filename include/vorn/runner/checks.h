#pragma once

#include "vorn/runner/failure.h"
#include "vorn/runner/internal/erased_call.h"
#include "vorn/runner/internal/value_text.h"

#include <concepts>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace vorn::runner {

// Checks for test bodies. A failed check raises a failure report at the caller's line and ends
// the test. In a destructor or a noexcept function, where no exception can leave, a failed check
// ends the thread it was raised on instead: the test fails and the run goes on (raise_failure
// there ends the process). Its text names what failed:
//
//   check(ok)                     assertion failed
//   check(ok, "the cache is warm") assertion failed: the cache is warm
//   check_eq(a, b)                assertion `left == right` failed\n  left: 1\n right: 2
//   check_eq(a, b, "row 3")       assertion `left == right` failed: row 3\n  left: 1\n right: 2
//
// check_ne, check_lt, check_le, check_gt and check_ge have the same form with `!=`, `<`, `<=`,
// `>` and `>=`. Numbers, characters, text and pointers are written by the runner (booleans as
// true and false); other values with their own operator<<, or as "<value of type T>" when they
// have none. Integers of mixed signedness compare by value, so that check_lt(-1, 1u) passes. The
// message is plain text, made before the check runs.

} // namespace vorn::runner

namespace vorn::internal {

// C strings compare by their text, not by their addresses.
template <class Value>
concept CString =
    std::same_as<std::decay_t<Value>, const char*> || std::same_as<std::decay_t<Value>, char*>;

inline std::string_view c_string_view(const char* text) {
  return text != nullptr ? std::string_view(text) : std::string_view();
}

// Integers other than bool and the character types, which compare by value across signedness.
template <class Value>
concept PlainInteger =
    std::integral<Value> && !std::same_as<Value, bool> && !std::same_as<Value, char> &&
    !std::same_as<Value, wchar_t> && !std::same_as<Value, char8_t> &&
    !std::same_as<Value, char16_t> && !std::same_as<Value, char32_t>;

[[noreturn]] void fail_check(std::string_view message, std::source_location location);
[[noreturn]] void fail_relation(std::string_view relation, std::string_view message,
                                const std::string& left, const std::string& right,
                                std::source_location location);

// Whether the exception is an Exception (or of a type derived from it).
using ExceptionMatcher = bool (*)(const std::exception_ptr& thrown);
template <class Exception> bool holds_exception(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const Exception&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Calls `call` on `body` and passes when it throws what `matches` accepts (an exception of the
// type `expected`); with no matcher, when it raises a failure report, which is then taken.
void check_throws(ErasedCall call, void* body, ExceptionMatcher matches,
                  const std::type_info* expected, std::source_location location);

enum class Relation : unsigned char { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

constexpr std::string_view relation_text(Relation relation) {
  switch (relation) {
  case Relation::Equal:
    return "==";
  case Relation::NotEqual:
    return "!=";
  case Relation::Less:
    return "<";
  case Relation::LessEqual:
    return "<=";
  case Relation::Greater:
    return ">";
  case Relation::GreaterEqual:
    return ">=";
  }
  return "?";
}

// Only the operator of the relation is used, so a type needs nothing more than that one.
template <Relation relation, class Left, class Right>
constexpr bool holds(const Left& left, const Right& right) {
  if constexpr (CString<Left> && CString<Right>) {
    return holds<relation>(c_string_view(left), c_string_view(right));
  } else if constexpr (PlainInteger<Left> && PlainInteger<Right>) {
    if constexpr (relation == Relation::Equal) {
      return std::cmp_equal(left, right);
    } else if constexpr (relation == Relation::NotEqual) {
      return std::cmp_not_equal(left, right);
    } else if constexpr (relation == Relation::Less) {
      return std::cmp_less(left, right);
    } else if constexpr (relation == Relation::LessEqual) {
      return std::cmp_less_equal(left, right);
    } else if constexpr (relation == Relation::Greater) {
      return std::cmp_greater(left, right);
    } else {
      return std::cmp_greater_equal(left, right);
    }
  } else if constexpr (relation == Relation::Equal) {
    return static_cast<bool>(left == right);
  } else if constexpr (relation == Relation::NotEqual) {
    return static_cast<bool>(left != right);
  } else if constexpr (relation == Relation::Less) {
    return static_cast<bool>(left < right);
  } else if constexpr (relation == Relation::LessEqual) {
    return static_cast<bool>(left <= right);
  } else if constexpr (relation == Relation::Greater) {
    return static_cast<bool>(left > right);
  } else {
    return static_cast<bool>(left >= right);
  }
}

template <Relation relation, class Left, class Right>
void check_relation(const Left& left, const Right& right, std::string_view message,
                    std::source_location location) {
  if (!holds<relation>(left, right)) [[unlikely]] {
    fail_relation(relation_text(relation), message, value_text(left), value_text(right), location);
  }
}

} // namespace vorn::internal

namespace vorn::runner {

inline void check(bool condition, std::source_location location = std::source_location::current()) {
  if (!condition) [[unlikely]] {
    internal::fail_check({}, location);
  }
}
inline void check(bool condition, std::string_view message,
                  std::source_location location = std::source_location::current()) {
  if (!condition) [[unlikely]] {
    internal::fail_check(message, location);
  }
}

#define VORN_RUNNER_DEFINE_RELATION_CHECK(name, relation)                                          \
  template <class Left, class Right>                                                               \
  void name(const Left& left, const Right& right,                                                  \
            std::source_location location = std::source_location::current()) {                     \
    internal::check_relation<internal::Relation::relation>(left, right, {}, location);             \
  }                                                                                                \
  template <class Left, class Right>                                                               \
  void name(const Left& left, const Right& right, std::string_view message,                        \
            std::source_location location = std::source_location::current()) {                     \
    internal::check_relation<internal::Relation::relation>(left, right, message, location);        \
  }

VORN_RUNNER_DEFINE_RELATION_CHECK(check_eq, Equal)
VORN_RUNNER_DEFINE_RELATION_CHECK(check_ne, NotEqual)
VORN_RUNNER_DEFINE_RELATION_CHECK(check_lt, Less)
VORN_RUNNER_DEFINE_RELATION_CHECK(check_le, LessEqual)
VORN_RUNNER_DEFINE_RELATION_CHECK(check_gt, Greater)
VORN_RUNNER_DEFINE_RELATION_CHECK(check_ge, GreaterEqual)

#undef VORN_RUNNER_DEFINE_RELATION_CHECK

// Calls `body` and passes when it throws an Exception (or a type derived from it). Returning
// normally, or throwing anything else, fails the check. Failure reports raised inside `body` are
// not exceptions in this sense: they keep going and end the test as usual, unless Exception is
// FailureSignal itself, which expects one (it then no longer counts against the test).
template <class Exception, class Body>
void check_throws(Body&& body, std::source_location location = std::source_location::current()) {
  auto call = [&body] { std::forward<Body>(body)(); };
  if constexpr (std::is_same_v<Exception, FailureSignal>) {
    internal::check_throws(&internal::call_erased<decltype(call)>, &call, nullptr, nullptr,
                           location);
  } else {
    internal::check_throws(&internal::call_erased<decltype(call)>, &call,
                           &internal::holds_exception<Exception>, &typeid(Exception), location);
  }
}

} // namespace vorn::runner
