#pragma once

#include "vorn/runner/checks.h"
#include "vorn/runner/internal/value_text.h"
#include "vorn/runner/source_position.h"

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vorn::runner {

// check_that(value, matcher) ends the test when the matcher does not accept the value;
// expect_that(value, matcher) reports the same and lets the test go on. The report shows the
// value as check_eq does and the matcher's words:
//
//   assertion `value matches expected` failed
//      value: "hello world"
//   expected: contains "planet"
//
// A matcher is any type with `bool matches(const T&) const` for the value's type T and
// `std::string describe() const`, the words after "expected: ". The runner's own hold their
// arguments by value:
//
//   texts and ranges  contains(x), starts_with(x), ends_with(x); contains(matcher) for a range
//   ranges            elements_are(a, b, ...), unordered_elements_are(a, b, ...), each(m),
//                     size_is(n), is_empty()
//   floating point    near_relative(expected, fraction), near_ulps(expected, n)
//   combinators       not_(m), all_of(m, ...), any_of(m, ...), satisfies(predicate, "words")

template <class Candidate, class Value>
concept MatcherFor = requires(const Candidate& matcher, const Value& value) {
  { matcher.matches(value) } -> std::convertible_to<bool>;
  { matcher.describe() } -> std::convertible_to<std::string>;
};

} // namespace vorn::runner

namespace vorn::internal {

// A value the matchers read as text: a string, a string view, a C string or a character array.
template <class Value>
concept MatchedText =
    TextOperand<std::decay_t<Value>> ||
    (std::is_array_v<Value> && std::same_as<std::remove_cv_t<std::remove_extent_t<Value>>, char>);

template <class Value> constexpr MaybeText matched_text(const Value& value) {
  if constexpr (std::is_array_v<Value>) {
    const char* text = value;
    return maybe_text(text);
  } else {
    return maybe_text(value);
  }
}

// What a matcher keeps of an argument: texts as std::string, so that nothing dangles.
template <class Argument>
using Kept = std::conditional_t<MatchedText<std::remove_cvref_t<Argument>>, std::string,
                                std::decay_t<Argument>>;

template <class Argument> Kept<Argument> kept(Argument&& argument) {
  if constexpr (MatchedText<std::remove_cvref_t<Argument>>) {
    const MaybeText text = matched_text(argument);
    return std::string(text.text);
  } else {
    return std::forward<Argument>(argument);
  }
}

// A matcher given where an element is expected (contains(starts_with("a"))).
template <class Candidate>
concept HasWords = requires(const Candidate& candidate) {
  { candidate.describe() } -> std::convertible_to<std::string>;
};

template <class Element, class Expected>
bool element_equals(const Element& element, const Expected& expected) {
  if constexpr (HasWords<Expected>) {
    static_assert(runner::MatcherFor<Expected, Element>,
                  "contains(matcher): the matcher does not take the range's elements");
    return static_cast<bool>(expected.matches(element));
  } else {
    return holds<Relation::Equal>(element, expected);
  }
}

// Calls `visit(element)` for each element until it returns false; false when one did.
template <class Container, class Visit>
constexpr bool every_element(const Container& range, Visit&& visit) {
  using std::begin;
  using std::end;
  const auto last = end(range);
  for (auto it = begin(range); it != last; ++it) {
    if (!visit(range_element<Container>(*it))) {
      return false;
    }
  }
  return true;
}

template <class Container> std::size_t element_count(const Container& range) {
  std::size_t count = 0;
  every_element(range, [&count](const auto&) { return ++count != 0; });
  return count;
}

// Whether `range` begins with the elements of `prefix`, from `skip` elements on.
template <class Container, class Prefix>
bool elements_from(const Container& range, std::size_t skip, const Prefix& prefix) {
  using std::begin;
  using std::end;
  auto it = begin(range);
  const auto last = end(range);
  for (; skip != 0 && it != last; --skip) {
    ++it;
  }
  auto wanted = begin(prefix);
  const auto wanted_last = end(prefix);
  for (; wanted != wanted_last; ++wanted, ++it) {
    if (it == last ||
        !element_equals(range_element<Container>(*it), range_element<Prefix>(*wanted))) {
      return false;
    }
  }
  return true;
}

enum class TextPlace : unsigned char { Anywhere, Start, End };

std::string place_words(TextPlace place);
bool text_holds(TextPlace place, MaybeText value, std::string_view part);
std::string words_around(std::string_view before, const std::string& inner);
bool near_relative_holds(double value, double expected, double fraction);
bool within_ulps(float value, float expected, unsigned long long ulps);
bool within_ulps(double value, double expected, unsigned long long ulps);
std::string near_relative_words(const std::string& expected, const std::string& fraction);
std::string near_ulps_words(const std::string& expected, unsigned long long ulps);

// The failing path of check_that and expect_that.
void fail_match(Severity severity, std::string_view message, const std::string& value,
                const std::string& expected, runner::SourcePosition location);

// contains, starts_with and ends_with: a part of a text, or for a range an element (contains)
// or its first or last elements (a range given to starts_with and ends_with).
template <TextPlace place, class Part> struct PlaceMatcher {
  Part part;

  template <class Value> bool matches(const Value& value) const {
    if constexpr (MatchedText<Value> && std::same_as<Part, std::string>) {
      return text_holds(place, matched_text(value), part);
    } else if constexpr (place == TextPlace::Anywhere) {
      static_assert(Range<Value>, "contains(x) takes a text or a range");
      return !every_element(value,
                            [this](const auto& element) { return !element_equals(element, part); });
    } else {
      static_assert(Range<Value> && Range<Part>,
                    "starts_with(x) and ends_with(x) take a text or a range of elements");
      const std::size_t length = element_count(value);
      const std::size_t wanted = element_count(part);
      if (wanted > length) {
        return false;
      }
      return elements_from(value, place == TextPlace::Start ? 0 : length - wanted, part);
    }
  }
  std::string describe() const {
    if constexpr (place == TextPlace::Anywhere && HasWords<Part>) {
      return words_around("contains an element", std::string(part.describe()));
    } else {
      return place_words(place) + value_text(part);
    }
  }
};

// Up to N values of one type, in order.
template <class Element, std::size_t count> struct ValueList {
  Element values[count == 0 ? 1 : count];
  static constexpr std::size_t size() { return count; }
  const Element* begin() const { return values; }
  const Element* end() const { return values + count; }
};

template <class Element, std::size_t count>
std::string list_text(const ValueList<Element, count>& list) {
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i) {
    text.append(i == 0 ? "" : ", ").append(value_text(list.values[i]));
  }
  return text + "}";
}

template <class Element, std::size_t count> struct ElementsAreMatcher {
  ValueList<Element, count> expected;

  template <class Value> bool matches(const Value& value) const {
    static_assert(Range<Value>, "elements_are(...) takes a range");
    if constexpr (count == 0) {
      return element_count(value) == 0;
    } else {
      return element_count(value) == count && elements_from(value, 0, expected);
    }
  }
  std::string describe() const { return "elements are " + list_text(expected); }
};

template <class Element, std::size_t count> struct UnorderedElementsAreMatcher {
  ValueList<Element, count> expected;

  // Each element takes the first expected value equal to it that no element took before; with
  // an equality that is an equivalence, that finds a pairing whenever one exists.
  template <class Value> bool matches(const Value& value) const {
    static_assert(Range<Value>, "unordered_elements_are(...) takes a range");
    if (element_count(value) != count) {
      return false;
    }
    if constexpr (count == 0) {
      return true;
    } else {
      bool taken[count] = {};
      return every_element(value, [&](const auto& element) {
        for (std::size_t i = 0; i < count; ++i) {
          if (!taken[i] && element_equals(element, expected.values[i])) {
            taken[i] = true;
            return true;
          }
        }
        return false;
      });
    }
  }
  std::string describe() const { return "elements are " + list_text(expected) + " in any order"; }
};

template <class Inner> struct EachMatcher {
  Inner inner;

  template <class Value> bool matches(const Value& value) const {
    static_assert(Range<Value>, "each(matcher) takes a range");
    return every_element(value, [this](const auto& element) {
      static_assert(runner::MatcherFor<Inner, std::remove_cvref_t<decltype(element)>>,
                    "each(matcher): the matcher does not take the range's elements");
      return static_cast<bool>(inner.matches(element));
    });
  }
  std::string describe() const { return words_around("each element", inner.describe()); }
};

template <class Value> std::size_t size_of(const Value& value) {
  if constexpr (MatchedText<Value>) {
    return matched_text(value).text.size();
  } else {
    static_assert(Range<Value>, "size_is(n) and is_empty() take a text or a range");
    if constexpr (requires { value.size(); }) {
      return static_cast<std::size_t>(value.size());
    } else {
      return element_count(value);
    }
  }
}

struct SizeIsMatcher {
  std::size_t size;

  template <class Value> bool matches(const Value& value) const { return size_of(value) == size; }
  std::string describe() const { return "size is " + unsigned_text(size); }
};

struct IsEmptyMatcher {
  template <class Value> bool matches(const Value& value) const { return size_of(value) == 0; }
  std::string describe() const { return "is empty"; }
};

struct NearRelativeMatcher {
  double expected;
  double fraction;

  template <class Value> bool matches(const Value& value) const {
    static_assert(std::is_arithmetic_v<Value>, "near_relative takes a number");
    return near_relative_holds(static_cast<double>(value), expected, fraction);
  }
  std::string describe() const {
    return near_relative_words(value_text(expected), value_text(fraction));
  }
};

template <class Float> struct NearUlpsMatcher {
  Float expected;
  unsigned long long ulps;

  // Counted in the wider of the value's and the expected value's types.
  template <class Value> bool matches(const Value& value) const {
    static_assert(std::is_same_v<Value, float> || std::is_same_v<Value, double>,
                  "near_ulps takes a float or a double");
    using Compared = std::common_type_t<Value, Float>;
    return within_ulps(static_cast<Compared>(value), static_cast<Compared>(expected), ulps);
  }
  std::string describe() const { return near_ulps_words(value_text(expected), ulps); }
};

template <class Inner> struct NotMatcher {
  Inner inner;

  template <class Value> bool matches(const Value& value) const {
    return !static_cast<bool>(inner.matches(value));
  }
  std::string describe() const { return words_around("not", inner.describe()); }
};

// The matchers of all_of and any_of, one after another.
template <class... Matchers> struct MatcherList {
  template <class Value> bool all(const Value&) const { return true; }
  template <class Value> bool any(const Value&) const { return false; }
  void describe_into(std::string&) const {}
};

template <class First, class... Rest> struct MatcherList<First, Rest...> {
  explicit MatcherList(First head, Rest... tail)
      : first(std::move(head)), rest(std::move(tail)...) {}

  First first;
  MatcherList<Rest...> rest;

  template <class Value> bool all(const Value& value) const {
    return static_cast<bool>(first.matches(value)) && rest.all(value);
  }
  template <class Value> bool any(const Value& value) const {
    return static_cast<bool>(first.matches(value)) || rest.any(value);
  }
  void describe_into(std::string& text) const {
    text.append(std::string(first.describe()));
    if constexpr (sizeof...(Rest) != 0) {
      text.append(", ");
      rest.describe_into(text);
    }
  }
};

template <bool every, class... Matchers> struct CombinedMatcher {
  MatcherList<Matchers...> list;

  template <class Value> bool matches(const Value& value) const {
    if constexpr (every) {
      return list.all(value);
    } else {
      return list.any(value);
    }
  }
  std::string describe() const {
    std::string text = every ? "all of (" : "any of (";
    list.describe_into(text);
    return text + ")";
  }
};

template <class Predicate> struct SatisfiesMatcher {
  Predicate predicate;
  std::string words;

  template <class Value>
    requires std::is_invocable_v<const Predicate&, const Value&>
  bool matches(const Value& value) const {
    return static_cast<bool>(predicate(value));
  }
  std::string describe() const { return words; }
};

// The type of the values of elements_are(...): int when there are none.
template <class... Arguments> struct ListElementOf {
  using type = std::common_type_t<Kept<Arguments>...>;
};
template <> struct ListElementOf<> {
  using type = int;
};
template <class... Arguments> using ListElement = typename ListElementOf<Arguments...>::type;

// A character array is checked as the C string it holds.
template <class Value>
using Matched =
    std::conditional_t<std::is_array_v<Value> && MatchedText<Value>, const char*, Value>;

template <class Value, class Matcher> constexpr void check_matcher_fits() {
  static_assert(runner::MatcherFor<Matcher, Value>,
                "check_that(value, matcher): the matcher needs `bool matches(const T&) const` "
                "for the value's type and `std::string describe() const`");
}

template <Severity severity, class Value, class Matcher>
[[gnu::noinline, gnu::cold]] void fail_match_of(const Value& value, const Matcher& matcher,
                                                std::string_view message,
                                                runner::SourcePosition location) {
  fail_match(severity, message, value_text(value), std::string(matcher.describe()), location);
}

template <Severity severity, class Value, class Matcher>
void check_match(const Value& value, const Matcher& matcher, std::string_view message,
                 runner::SourcePosition location) {
  check_matcher_fits<Value, Matcher>();
  if constexpr (runner::MatcherFor<Matcher, Value>) {
    if (!static_cast<bool>(matcher.matches(value))) [[unlikely]] {
      fail_match_of<severity>(value, matcher, message, location);
    }
  }
}

} // namespace vorn::internal

namespace vorn::runner {

template <class Part> auto contains(Part&& part) {
  return internal::PlaceMatcher<internal::TextPlace::Anywhere, internal::Kept<Part>>{
      internal::kept(std::forward<Part>(part))};
}
template <class Part> auto starts_with(Part&& part) {
  return internal::PlaceMatcher<internal::TextPlace::Start, internal::Kept<Part>>{
      internal::kept(std::forward<Part>(part))};
}
template <class Part> auto ends_with(Part&& part) {
  return internal::PlaceMatcher<internal::TextPlace::End, internal::Kept<Part>>{
      internal::kept(std::forward<Part>(part))};
}

template <class... Elements> auto elements_are(Elements&&... elements) {
  using Element = internal::ListElement<Elements...>;
  return internal::ElementsAreMatcher<Element, sizeof...(Elements)>{
      {{Element(internal::kept(std::forward<Elements>(elements)))...}}};
}
template <class... Elements> auto unordered_elements_are(Elements&&... elements) {
  using Element = internal::ListElement<Elements...>;
  return internal::UnorderedElementsAreMatcher<Element, sizeof...(Elements)>{
      {{Element(internal::kept(std::forward<Elements>(elements)))...}}};
}

template <class Matcher> auto each(Matcher matcher) {
  return internal::EachMatcher<Matcher>{std::move(matcher)};
}
inline internal::SizeIsMatcher size_is(std::size_t size) {
  return {size};
}
inline internal::IsEmptyMatcher is_empty() {
  return {};
}

// |value - expected| <= fraction * |expected|. NaN is near nothing; an infinity only the same
// infinity.
inline internal::NearRelativeMatcher near_relative(double expected, double fraction) {
  return {expected, fraction};
}

// At most `ulps` representable values of the type apart (so 0 is equal, and 0.0 and -0.0 are
// 0 apart). NaN is near nothing; an infinity is 1 apart from the largest finite value.
template <class Float>
  requires std::same_as<Float, float> || std::same_as<Float, double>
internal::NearUlpsMatcher<Float> near_ulps(Float expected, unsigned long long ulps) {
  return {expected, ulps};
}

// `not` is a keyword (an alternative token), hence the underscore.
template <class Matcher> auto not_(Matcher matcher) { // NOLINT(readability-identifier-naming)
  return internal::NotMatcher<Matcher>{std::move(matcher)};
}
template <class... Matchers> auto all_of(Matchers... matchers) {
  static_assert(sizeof...(Matchers) != 0, "all_of(...) takes at least one matcher");
  return internal::CombinedMatcher<true, Matchers...>{
      internal::MatcherList<Matchers...>(std::move(matchers)...)};
}
template <class... Matchers> auto any_of(Matchers... matchers) {
  static_assert(sizeof...(Matchers) != 0, "any_of(...) takes at least one matcher");
  return internal::CombinedMatcher<false, Matchers...>{
      internal::MatcherList<Matchers...>(std::move(matchers)...)};
}

// Accepts what predicate(value) accepts; `words` say what that is.
template <class Predicate> auto satisfies(Predicate predicate, std::string_view words) {
  return internal::SatisfiesMatcher<Predicate>{std::move(predicate), std::string(words)};
}

template <class Value, class Matcher>
void check_that(const Value& value, const Matcher& matcher,
                SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  internal::check_match<internal::Severity::Fatal, internal::Matched<Value>>(value, matcher, {},
                                                                             location);
}
template <class Value, class Matcher>
void check_that(const Value& value, const Matcher& matcher, std::string_view message,
                SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  internal::check_match<internal::Severity::Fatal, internal::Matched<Value>>(value, matcher,
                                                                             message, location);
}
template <class Value, class Matcher>
void expect_that(const Value& value, const Matcher& matcher,
                 SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  internal::check_match<internal::Severity::NonFatal, internal::Matched<Value>>(value, matcher, {},
                                                                                location);
}
template <class Value, class Matcher>
void expect_that(const Value& value, const Matcher& matcher, std::string_view message,
                 SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  internal::check_match<internal::Severity::NonFatal, internal::Matched<Value>>(value, matcher,
                                                                                message, location);
}

} // namespace vorn::runner
