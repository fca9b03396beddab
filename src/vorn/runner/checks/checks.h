#pragma once

#include "vorn/runner/capture/failure.h"

#include <concepts>
#include <exception>
#include <ostream>
#include <source_location>
#include <sstream>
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
// `>` and `>=`. Values are written with their operator<< (booleans as true and false), or as
// "<value of type T>" when they have none. Integers of mixed signedness compare by value, so that
// check_lt(-1, 1u) passes. The message is plain text, made before the check runs.

namespace detail {

template <class Value>
concept Streamable = requires(std::ostream& stream, const Value& value) {
  stream << value;
};

// C strings compare by their text, not by their addresses.
template <class Value>
concept CString = std::same_as < std::decay_t<Value>,
const char* > || std::same_as<std::decay_t<Value>, char*>;

inline std::string_view c_string_text(const char* text) {
  return text != nullptr ? std::string_view(text) : std::string_view();
}

template <class Value> std::string check_value_text(const Value& value) {
  if constexpr (CString<Value> && std::is_array_v<Value>) {
    return std::string(c_string_text(value));
  } else if constexpr (CString<Value>) {
    return value != nullptr ? std::string(value) : std::string("(null)");
  } else if constexpr (Streamable<Value>) {
    std::ostringstream text;
    text << std::boolalpha << value;
    return std::move(text).str();
  } else {
    return "<value of type " + demangled_type_name(typeid(Value)) + ">";
  }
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
[[noreturn]] void fail_no_exception(std::string_view expected_type, std::source_location location);
[[noreturn]] void fail_other_exception(std::string_view expected_type, std::exception_ptr thrown,
                                       std::source_location location);

// Whether the exception is an Exception (or of a type derived from it).
template <class Exception> bool holds_exception(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const Exception&) {
    return true;
  } catch (...) {
    return false;
  }
}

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
    return holds<relation>(c_string_text(left), c_string_text(right));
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
    fail_relation(relation_text(relation), message, check_value_text(left), check_value_text(right),
                  location);
  }
}

} // namespace detail

inline void check(bool condition, std::source_location location = std::source_location::current()) {
  if (!condition) [[unlikely]] {
    detail::fail_check({}, location);
  }
}
inline void check(bool condition, std::string_view message,
                  std::source_location location = std::source_location::current()) {
  if (!condition) [[unlikely]] {
    detail::fail_check(message, location);
  }
}

#define VORN_RUNNER_DEFINE_RELATION_CHECK(name, relation)                                          \
  template <class Left, class Right>                                                               \
  void name(const Left& left, const Right& right,                                                  \
            std::source_location location = std::source_location::current()) {                     \
    detail::check_relation<detail::Relation::relation>(left, right, {}, location);                 \
  }                                                                                                \
  template <class Left, class Right>                                                               \
  void name(const Left& left, const Right& right, std::string_view message,                        \
            std::source_location location = std::source_location::current()) {                     \
    detail::check_relation<detail::Relation::relation>(left, right, message, location);            \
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
  try {
    std::forward<Body>(body)();
  } catch (FailureSignal& signal) {
    if constexpr (std::is_base_of_v<Exception, FailureSignal>) {
      detail::take_failure(signal); // expected: it does not count against the test
      return;
    } else {
      throw;
    }
  } catch (...) {
    std::exception_ptr thrown = std::current_exception();
    if (!thrown) {
      throw; // the forced unwinding of a thread exit, which must go on to the thread's end
    }
    if (detail::holds_exception<Exception>(thrown)) {
      return;
    }
    detail::fail_other_exception(demangled_type_name(typeid(Exception)), std::move(thrown),
                                 location);
  }
  detail::fail_no_exception(demangled_type_name(typeid(Exception)), location);
}

} // namespace vorn::runner
