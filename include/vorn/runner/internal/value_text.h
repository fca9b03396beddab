#pragma once

#include "vorn/runner/value_text.h"

#include <concepts>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace vorn::internal {

// The texts of the values that the checks show; the runner writes them all, so that a value
// reads the same in every test program.
std::string bool_text(bool value);
std::string signed_text(long long value);
std::string unsigned_text(unsigned long long value);
std::string narrow_character_text(int value); // "65 ('A')"; the number alone when not printable
std::string code_unit_text(long long value);  // "233 (U+00E9)"; the number alone when no scalar
std::string byte_text(unsigned char value);   // "0x41"
std::string floating_text(float value);       // the shortest text that reads back the same
std::string floating_text(double value);
std::string floating_text(long double value);
std::string address_text(unsigned long long address);        // "0x7ffd1234", "nullptr" for 0
std::string quoted_with_byte_escapes(std::string_view text); // "a\nb", "\x80"
std::string c_string_text(const char* text);                 // quoted, "nullptr" for a null pointer
std::string type_text(const std::type_info& type);           // "<value of type T>"

// A range shows its first kShownElements elements; `close_range` ends the text of one that had
// `count` of them: "}" or ", ...} (100 elements)".
inline constexpr std::size_t kShownElements = 32;
void close_range(std::string& text, std::size_t count);

// The text that a type's own operator<< writes, through a stream the runner provides.
using StreamWriter = void (*)(std::ostream& stream, const void* value);
std::string streamed_text(StreamWriter write, const void* value);

// A user's text for the type (ValueText<Value>::text).
template <class Value>
concept HasValueText = requires(const Value& value) {
  { runner::ValueText<Value>::text(value) } -> std::convertible_to<std::string>;
};

// A type with an operator<< of its own: a function found by its name (a member of the stream
// never counts, so that whether <ostream> was included makes no difference).
template <class Value>
concept FindsStreamOperator =
    requires(std::ostream& stream, const Value& value) { operator<<(stream, value); };

// The standard library's non-member operator<< for characters and C strings take a value of a
// type that converts to them, so for such a type the operator must also be found for an argument
// that converts to nothing but the type itself.
template <class Value>
concept ConvertsToStreamedCharacters =
    std::is_convertible_v<const Value&, char> || std::is_convertible_v<const Value&, signed char> ||
    std::is_convertible_v<const Value&, unsigned char> ||
    std::is_convertible_v<const Value&, const char*> ||
    std::is_convertible_v<const Value&, const signed char*> ||
    std::is_convertible_v<const Value&, const unsigned char*>;

template <class Value> struct OnlyConvertsTo {
  template <class Target>
    requires std::same_as<Target, Value>
  operator const Target&() const; // never defined: used in requires-expressions only
};

template <class Value>
concept HasOwnStreamOperator =
    FindsStreamOperator<Value> &&
    (!ConvertsToStreamedCharacters<Value> || FindsStreamOperator<OnlyConvertsTo<Value>>);

template <class Value> void write_to_stream(std::ostream& stream, const void* value) {
  operator<<(stream, *static_cast<const Value*>(value));
}

// Integers of the size of a character, written as numbers with the character.
template <class Value>
concept NarrowCharacter = std::same_as<Value, char> || std::same_as<Value, signed char> ||
                          std::same_as<Value, unsigned char>;

// Code units of wider text, written as numbers with their code point.
template <class Value>
concept WideCharacter = std::same_as<Value, wchar_t> || std::same_as<Value, char8_t> ||
                        std::same_as<Value, char16_t> || std::same_as<Value, char32_t>;

// Pointers to char are C strings; pointers to signed and unsigned char are addresses.
template <class Value>
concept CString =
    std::same_as<std::decay_t<Value>, const char*> || std::same_as<std::decay_t<Value>, char*>;

template <class Value>
concept StringObject = std::same_as<Value, std::string> || std::same_as<Value, std::string_view>;

template <class Value>
concept Range = requires(const Value& value) {
  begin(value);
  end(value);
} || requires(const Value& value) {
  std::begin(value);
  std::end(value);
};

// std::optional and its kin, known by their members; std::expected has an error() besides.
template <class Value>
concept OptionalLike = requires(const Value& value) {
  typename Value::value_type;
  { value.has_value() } -> std::same_as<bool>;
  *value;
} && !requires(const Value& value) { value.error(); };

// std::pair, std::tuple and the other types that std::tuple_size knows and get<I> takes apart
// (one with only a member get is shown by its type).
template <class Value, std::size_t... Index>
constexpr bool elements_reachable(std::index_sequence<Index...>) {
  using std::get;
  return (requires(const Value& value) { get<Index>(value); } && ...);
}

template <class Value>
concept HasTupleSize = requires { std::tuple_size<Value>::value; };

template <class Value>
concept TupleLike =
    HasTupleSize<Value> &&
    elements_reachable<Value>(std::make_index_sequence<std::tuple_size<Value>::value>());

template <class Value> std::string value_text(const Value& value);

// The element a range holds: for a proxy such as std::vector<bool>'s, the value type.
template <class Container, class Element> decltype(auto) range_element(Element&& element) {
  if constexpr (requires { typename Container::value_type; }) {
    using Held = typename Container::value_type;
    if constexpr (!std::same_as<std::remove_cvref_t<Element>, Held> &&
                  std::is_convertible_v<Element, Held>) {
      return static_cast<Held>(element);
    } else {
      return std::forward<Element>(element);
    }
  } else {
    return std::forward<Element>(element);
  }
}

template <class Container> std::string range_text(const Container& range) {
  using std::begin;
  using std::end;
  std::string text = "{";
  std::size_t count = 0;
  const auto last = end(range);
  for (auto it = begin(range); it != last; ++it, ++count) {
    if (count < kShownElements) {
      if (count != 0) {
        text += ", ";
      }
      text += value_text(range_element<Container>(*it));
    }
  }
  close_range(text, count);
  return text;
}

template <class Tuple, std::size_t... Index>
std::string tuple_text(const Tuple& value, std::index_sequence<Index...>) {
  using std::get;
  std::string text = "{";
  ((text += (Index == 0 ? "" : ", "), text += value_text(get<Index>(value))), ...);
  text += '}';
  return text;
}

// The text of a value in a check's report.
template <class Value> std::string value_text(const Value& value) {
  if constexpr (HasValueText<Value>) {
    return std::string(runner::ValueText<Value>::text(value));
  } else if constexpr (std::same_as<Value, bool>) {
    return bool_text(value);
  } else if constexpr (std::same_as<Value, std::nullptr_t>) {
    return "nullptr";
  } else if constexpr (std::same_as<Value, std::byte>) {
    return byte_text(static_cast<unsigned char>(value));
  } else if constexpr (NarrowCharacter<Value>) {
    return narrow_character_text(value);
  } else if constexpr (WideCharacter<Value>) {
    return code_unit_text(static_cast<long long>(value));
  } else if constexpr (std::is_integral_v<Value> && std::is_signed_v<Value>) {
    return signed_text(value);
  } else if constexpr (std::is_integral_v<Value>) {
    return unsigned_text(value);
  } else if constexpr (std::is_floating_point_v<Value>) {
    return floating_text(value);
  } else if constexpr (CString<Value>) {
    return c_string_text(value);
  } else if constexpr (StringObject<Value>) {
    return quoted_with_byte_escapes(value);
  } else if constexpr (HasOwnStreamOperator<Value>) {
    return streamed_text(&write_to_stream<Value>, &value);
  } else if constexpr (std::is_enum_v<Value>) {
    const auto number = static_cast<std::underlying_type_t<Value>>(value);
    if constexpr (std::is_signed_v<decltype(number)>) {
      return signed_text(number);
    } else {
      return unsigned_text(number);
    }
  } else if constexpr (std::is_pointer_v<Value>) {
    return address_text(reinterpret_cast<unsigned long long>(value));
  } else if constexpr (Range<Value>) {
    return range_text(value);
  } else if constexpr (OptionalLike<Value>) {
    return value.has_value() ? value_text(*value) : std::string("nullopt");
  } else if constexpr (TupleLike<Value>) {
    return tuple_text(value, std::make_index_sequence<std::tuple_size<Value>::value>());
  } else {
    return type_text(typeid(Value));
  }
}

} // namespace vorn::internal
