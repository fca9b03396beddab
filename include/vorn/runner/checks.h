#pragma once

#include "vorn/runner/failure.h"
#include "vorn/runner/internal/erased_call.h"
#include "vorn/runner/internal/value_text.h"

#include <concepts>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace vorn::runner {

// Checks for test bodies. A failed check raises a failure report at the caller's line and ends
// the test. In a destructor or a noexcept function, where no exception can leave, a failed check
// records its failure and returns where the runner can tell (GCC's code), and otherwise ends the
// thread it was raised on: the test fails and the run goes on (raise_failure there ends the
// process). Its text names what failed:
//
//   check(ok)                     assertion failed
//   check(ok, "the cache is warm") assertion failed: the cache is warm
//   check_eq(a, b)                assertion `left == right` failed\n  left: 1\n right: 2
//   check_eq(a, b, "row 3")       assertion `left == right` failed: row 3\n  left: 1\n right: 2
//
// When check_eq finds two texts different and either holds a line feed, a line diff follows the
// values: "  diff: - left, + right", then the lines around the changes, marked "    " (in both),
// "  - " (left only) or "  + " (right only).
//
// check_ne, check_lt, check_le, check_gt and check_ge have the same form with `!=`, `<`, `<=`,
// `>` and `>=`. `check` takes anything that converts to bool in an `if`. The runner writes the
// values (see ValueText in <vorn/runner/value_text.h> for a text of your own):
//
//   integers              42, -1; character-sized ones with the character: 65 ('A')
//   wchar_t, char8_t...   233 (U+00E9)      std::byte   0x41
//   floating point        the shortest text that reads back the same: 0.1, inf, nan
//   strings, C strings    "a\nb", "\x80" (quoted, escaped); a null C string is nullptr
//   pointers              0x7ffd1234 or nullptr (signed and unsigned char pointers too)
//   enumerations          their underlying integer
//   ranges                {1, 2, 3}, the first 32 elements then ", ...} (100 elements)"
//   pairs, tuples         {"a", 1}          optionals   the value, or nullopt
//   other types           their ValueText, else their own operator<<, else <value of type T>
//
// Integers, character types included, compare by value across signedness, so that
// check_lt(-1, 1u) passes. C strings compare by their text with each other and with std::string
// and std::string_view; a null one equals only a null one and orders before any text. Floating
// point values of two types are shown in the wider one, in which they were compared. The
// message is plain text, made before the check runs.
//
// check_that(value, matcher) and expect_that(value, matcher), with the matchers, are in
// <vorn/runner/matchers.h>.

} // namespace vorn::runner

namespace vorn::internal {

// Text on both sides, at least one a C string: a null C string is no text, equal only to another
// null one and ordered before every text.
template <class Value>
concept TextOperand = CString<Value> || StringObject<Value>;

// A value that the report shows as a quoted text.
template <class Value>
concept ShownAsText = TextOperand<Value> && !HasValueText<Value>;

struct MaybeText {
  bool present;
  std::string_view text;
};

template <class Value> constexpr MaybeText maybe_text(const Value& value) {
  if constexpr (CString<Value>) {
    const char* text = value;
    return text != nullptr ? MaybeText{true, std::string_view(text)} : MaybeText{false, {}};
  } else {
    return MaybeText{true, std::string_view(value)};
  }
}

// -1, 0 or 1 as `left` orders before, with or after `right`.
constexpr int compare_texts(MaybeText left, MaybeText right) {
  if (left.present != right.present) {
    return left.present ? 1 : -1;
  }
  const int order = left.text.compare(right.text);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Integers other than bool, the character types among them, compare by value across signedness.
template <class Value>
concept ComparedInteger = std::integral<Value> && !std::same_as<Value, bool>;

template <class Value> constexpr auto widened(Value value) {
  if constexpr (std::is_signed_v<Value>) {
    return static_cast<long long>(value);
  } else {
    return static_cast<unsigned long long>(value);
  }
}

// Whether a failed check ends the test (check_...) or lets it go on and fail at its end
// (expect_...).
enum class Severity : unsigned char { Fatal, NonFatal };

// Raise the check's failure report; they return only when an exception of the code under test
// unwinds through the destructor that checked, having recorded the failure against the test.
void fail_check(std::string_view message, runner::SourcePosition location);
void fail_relation(std::string_view relation, std::string_view message, const std::string& left,
                   const std::string& right, runner::SourcePosition location);
void record_check(std::string_view message, runner::SourcePosition location);
void record_relation(std::string_view relation, std::string_view message, const std::string& left,
                     const std::string& right, runner::SourcePosition location);

// check_eq and expect_eq of two texts: the report of fail_relation, with a line diff after the
// values when either text holds a line feed.
void fail_equal_texts(std::string_view message, std::string_view left, std::string_view right,
                      runner::SourcePosition location);
void record_equal_texts(std::string_view message, std::string_view left, std::string_view right,
                        runner::SourcePosition location);

// check_near and expect_near: NaN is near nothing, and an infinity only the same infinity.
void check_near(Severity severity, double left, double right, double tolerance,
                std::string_view message, runner::SourcePosition location);

// The text of the first failure that `call` raised or recorded, if any; see failure_text_of.
std::optional<std::string> failure_text_of(ErasedCall call, void* body,
                                           const runner::SourcePosition& position);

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
// type `expected`); with no matcher, when it raises a failure report, which is then taken. With
// `expected_text`, the exception's what() (or the report's text) must also contain it.
void check_throws(ErasedCall call, void* body, ExceptionMatcher matches,
                  const std::type_info* expected, const std::string_view* expected_text,
                  runner::SourcePosition location);

// What check() tests: anything that converts to bool in an `if`, such as a std::optional.
struct Condition {
  template <class Value>
    requires std::is_constructible_v<bool, const Value&>
  constexpr Condition(const Value& value) : holds(static_cast<bool>(value)) {}
  bool holds;
};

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
  if constexpr ((CString<Left> && TextOperand<Right>) || (TextOperand<Left> && CString<Right>)) {
    return holds<relation>(compare_texts(maybe_text(left), maybe_text(right)), 0);
  } else if constexpr (ComparedInteger<Left> && ComparedInteger<Right>) {
    const auto wide_left = widened(left);
    const auto wide_right = widened(right);
    if constexpr (relation == Relation::Equal) {
      return std::cmp_equal(wide_left, wide_right);
    } else if constexpr (relation == Relation::NotEqual) {
      return std::cmp_not_equal(wide_left, wide_right);
    } else if constexpr (relation == Relation::Less) {
      return std::cmp_less(wide_left, wide_right);
    } else if constexpr (relation == Relation::LessEqual) {
      return std::cmp_less_equal(wide_left, wide_right);
    } else if constexpr (relation == Relation::Greater) {
      return std::cmp_greater(wide_left, wide_right);
    } else {
      return std::cmp_greater_equal(wide_left, wide_right);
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

// The failing path of a relation check, out of line: the strings it makes are its own, so that
// the caller's frame holds nothing to clean up around the call (where the caller is a destructor,
// the runner can then tell that no exception may leave it).
template <Relation relation, Severity severity, class Left, class Right>
[[gnu::noinline, gnu::cold]] void fail_relation_of(const Left& left, const Right& right,
                                                   std::string_view message,
                                                   runner::SourcePosition location) {
  if constexpr (relation == Relation::Equal && ShownAsText<Left> && ShownAsText<Right>) {
    const MaybeText left_view = maybe_text(left);
    const MaybeText right_view = maybe_text(right);
    if (left_view.present && right_view.present) {
      if constexpr (severity == Severity::Fatal) {
        fail_equal_texts(message, left_view.text, right_view.text, location);
      } else {
        record_equal_texts(message, left_view.text, right_view.text, location);
      }
      return;
    }
  }
  // Floating point is compared in the wider type, so shown in it: 0.1f against 0.1 is
  // 0.10000000149011612.
  std::string left_text;
  std::string right_text;
  if constexpr (std::is_floating_point_v<Left> && std::is_floating_point_v<Right>) {
    using Compared = std::common_type_t<Left, Right>;
    left_text = value_text(static_cast<Compared>(left));
    right_text = value_text(static_cast<Compared>(right));
  } else {
    left_text = value_text(left);
    right_text = value_text(right);
  }
  if constexpr (severity == Severity::Fatal) {
    fail_relation(relation_text(relation), message, left_text, right_text, location);
  } else {
    record_relation(relation_text(relation), message, left_text, right_text, location);
  }
}

template <Relation relation, Severity severity, class Left, class Right>
void check_relation(const Left& left, const Right& right, std::string_view message,
                    runner::SourcePosition location) {
  if (!holds<relation>(left, right)) [[unlikely]] {
    fail_relation_of<relation, severity>(left, right, message, location);
  }
}

template <class Exception, class Body>
void check_throws_with_text(Body&& body, const std::string_view* expected_text,
                            runner::SourcePosition location) {
  auto call = [&body] { std::forward<Body>(body)(); };
  if constexpr (std::is_same_v<Exception, runner::FailureSignal>) {
    check_throws(&call_erased<decltype(call)>, &call, nullptr, nullptr, expected_text, location);
  } else {
    check_throws(&call_erased<decltype(call)>, &call, &holds_exception<Exception>,
                 &typeid(Exception), expected_text, location);
  }
}

} // namespace vorn::internal

namespace vorn::runner {

inline void check(internal::Condition condition,
                  SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  if (!condition.holds) [[unlikely]] {
    internal::fail_check({}, location);
  }
}
inline void check(internal::Condition condition, std::string_view message,
                  SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  if (!condition.holds) [[unlikely]] {
    internal::fail_check(message, location);
  }
}

// Non-fatal checks: expect(...), expect_eq(...) and the others report exactly as their check_
// twins do, then let the test go on; the test fails at its end. So a loop over a table of cases
// reports every bad row in one run.
inline void expect(internal::Condition condition,
                   SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  if (!condition.holds) [[unlikely]] {
    internal::record_check({}, location);
  }
}
inline void expect(internal::Condition condition, std::string_view message,
                   SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  if (!condition.holds) [[unlikely]] {
    internal::record_check(message, location);
  }
}

#define VORN_INTERNAL_DEFINE_RELATION_CHECK(name, relation, severity)                              \
  template <class Left, class Right>                                                               \
  void name(const Left& left, const Right& right,                                                  \
            SourcePosition location = VORN_INTERNAL_CALL_SITE) {                                   \
    internal::check_relation<internal::Relation::relation, internal::Severity::severity>(          \
        left, right, {}, location);                                                                \
  }                                                                                                \
  template <class Left, class Right>                                                               \
  void name(const Left& left, const Right& right, std::string_view message,                        \
            SourcePosition location = VORN_INTERNAL_CALL_SITE) {                                   \
    internal::check_relation<internal::Relation::relation, internal::Severity::severity>(          \
        left, right, message, location);                                                           \
  }

VORN_INTERNAL_DEFINE_RELATION_CHECK(check_eq, Equal, Fatal)
VORN_INTERNAL_DEFINE_RELATION_CHECK(check_ne, NotEqual, Fatal)
VORN_INTERNAL_DEFINE_RELATION_CHECK(check_lt, Less, Fatal)
VORN_INTERNAL_DEFINE_RELATION_CHECK(check_le, LessEqual, Fatal)
VORN_INTERNAL_DEFINE_RELATION_CHECK(check_gt, Greater, Fatal)
VORN_INTERNAL_DEFINE_RELATION_CHECK(check_ge, GreaterEqual, Fatal)
VORN_INTERNAL_DEFINE_RELATION_CHECK(expect_eq, Equal, NonFatal)
VORN_INTERNAL_DEFINE_RELATION_CHECK(expect_ne, NotEqual, NonFatal)
VORN_INTERNAL_DEFINE_RELATION_CHECK(expect_lt, Less, NonFatal)
VORN_INTERNAL_DEFINE_RELATION_CHECK(expect_le, LessEqual, NonFatal)
VORN_INTERNAL_DEFINE_RELATION_CHECK(expect_gt, Greater, NonFatal)
VORN_INTERNAL_DEFINE_RELATION_CHECK(expect_ge, GreaterEqual, NonFatal)

#undef VORN_INTERNAL_DEFINE_RELATION_CHECK

// Floating point within an absolute tolerance: |left - right| <= tolerance. NaN is near nothing,
// an infinity only the same infinity.
inline void check_near(double left, double right, double tolerance,
                       SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  internal::check_near(internal::Severity::Fatal, left, right, tolerance, {}, location);
}
inline void check_near(double left, double right, double tolerance, std::string_view message,
                       SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  internal::check_near(internal::Severity::Fatal, left, right, tolerance, message, location);
}
inline void expect_near(double left, double right, double tolerance,
                        SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  internal::check_near(internal::Severity::NonFatal, left, right, tolerance, {}, location);
}
inline void expect_near(double left, double right, double tolerance, std::string_view message,
                        SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  internal::check_near(internal::Severity::NonFatal, left, right, tolerance, message, location);
}

// Calls `body` and passes when it throws an Exception (or a type derived from it). Returning
// normally, or throwing anything else, fails the check. Failure reports raised inside `body` are
// not exceptions in this sense: they keep going and end the test as usual, unless Exception is
// FailureSignal itself, which expects one (it then no longer counts against the test).
template <class Exception, class Body>
void check_throws(Body&& body, SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  internal::check_throws_with_text<Exception>(std::forward<Body>(body), nullptr, location);
}

// check_throws, and the exception's what() (for FailureSignal, the report's text) contains
// `expected_text`.
template <class Exception, class Body>
void check_throws_with(Body&& body, std::string_view expected_text,
                       SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  static_assert(std::disjunction_v<std::is_same<Exception, FailureSignal>,
                                   std::is_base_of<std::exception, Exception>>,
                "check_throws_with reads what(): the exception type derives from std::exception");
  internal::check_throws_with_text<Exception>(std::forward<Body>(body), &expected_text, location);
}

// Runs `body` and gives the text of the first failure it raised or recorded (a check, fatal or
// not, raise_failure, or another exception escaping it), or nothing when it ran through. The
// failure does not count against the test and its report stays out of the test's output: this
// is how to test checks of one's own.
//
//   check_eq(failure_text_of([] { my_check_sorted({2, 1}); }).value_or(""), "not sorted: 2, 1");
template <class Body>
std::optional<std::string> failure_text_of(Body&& body,
                                           SourcePosition position = VORN_INTERNAL_CALL_SITE) {
  auto call = [&body] { std::forward<Body>(body)(); };
  return internal::failure_text_of(&internal::call_erased<decltype(call)>, &call, position);
}

} // namespace vorn::runner
