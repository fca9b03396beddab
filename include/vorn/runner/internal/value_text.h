#pragma once

#include <concepts>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

namespace vorn::internal {

// The texts of the values that the checks show; the runner writes them all, so that a value
// reads the same in every test program.
std::string bool_text(bool value);
std::string char_text(char value);
std::string signed_text(long long value);
std::string unsigned_text(unsigned long long value);
std::string floating_text(double value);
std::string floating_text(long double value);
std::string pointer_text(const volatile void* value);
std::string c_string_text(const char* text); // "(null)" for a null pointer
std::string type_text(const std::type_info& type); // "<value of type T>"

// The text that a type's own operator<< writes, through a stream the runner provides.
using StreamWriter = void (*)(std::ostream& stream, const void* value);
std::string streamed_text(StreamWriter write, const void* value);

// A type with an operator<< of its own: a function found by its name (a member of the stream
// never counts, so that whether <ostream> was included makes no difference).
template <class Value>
concept HasOwnStreamOperator = requires(std::ostream& stream, const Value& value) {
  operator<<(stream, value);
};

template <class Value> void write_to_stream(std::ostream& stream, const void* value) {
  operator<<(stream, *static_cast<const Value*>(value));
}

template <class Value>
concept NarrowCharacter = std::same_as<Value, char> || std::same_as<Value, signed char> ||
                          std::same_as<Value, unsigned char>;

// Character types without a text of their own in a check's report.
template <class Value>
concept WideCharacter = std::same_as<Value, wchar_t> || std::same_as<Value, char8_t> ||
                        std::same_as<Value, char16_t> || std::same_as<Value, char32_t>;

template <class Value>
concept NarrowCString =
    std::is_pointer_v<std::decay_t<Value>> &&
    NarrowCharacter<std::remove_cv_t<std::remove_pointer_t<std::decay_t<Value>>>>;

// The text of a value in a check's report.
template <class Value> std::string value_text(const Value& value) {
  if constexpr (NarrowCString<Value>) {
    const auto* text = value;
    return c_string_text(reinterpret_cast<const char*>(text));
  } else if constexpr (std::same_as<Value, bool>) {
    return bool_text(value);
  } else if constexpr (NarrowCharacter<Value>) {
    return char_text(static_cast<char>(value));
  } else if constexpr (std::is_integral_v<Value> && !WideCharacter<Value>) {
    if constexpr (std::is_signed_v<Value>) {
      return signed_text(value);
    } else {
      return unsigned_text(value);
    }
  } else if constexpr (std::same_as<Value, long double>) {
    return floating_text(value);
  } else if constexpr (std::is_floating_point_v<Value>) {
    return floating_text(static_cast<double>(value));
  } else if constexpr (std::same_as<Value, std::nullptr_t>) {
    return "nullptr";
  } else if constexpr (std::same_as<Value, std::string> || std::same_as<Value, std::string_view>) {
    return std::string(value);
  } else if constexpr (HasOwnStreamOperator<Value>) {
    return streamed_text(&write_to_stream<Value>, &value);
  } else if constexpr (std::is_enum_v<Value> && std::is_convertible_v<Value, long long>) {
    return signed_text(static_cast<long long>(value)); // an unscoped enumeration, by value
  } else if constexpr (std::is_pointer_v<Value> && std::is_object_v<std::remove_pointer_t<Value>> &&
                       !WideCharacter<std::remove_cv_t<std::remove_pointer_t<Value>>>) {
    return pointer_text(value);
  } else {
    return type_text(typeid(Value));
  }
}

} // namespace vorn::internal
