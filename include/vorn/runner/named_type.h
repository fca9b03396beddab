#pragma once

// A type of a typed test's list with a name of its own, for a type whose spelling is not an
// identifier:
//
//   VORN_TEST_TYPED("stack::keeps_order", (int, NamedType<"vector_int", std::vector<int>>), T) {
//     ...
//   }
//
// declares `stack::keeps_order::int` and `stack::keeps_order::vector_int`; the body's `T` is
// `std::vector<int>`, not the NamedType.

#include <cstddef>
#include <string_view>

namespace vorn::internal {

// A name written as a template argument: the text of a string literal, kept in the argument.
template <std::size_t Size> struct TypeNameText {
  char text[Size] = {};

  // Implicit, so that a string literal is the template argument.
  consteval TypeNameText(const char (&literal)[Size]) { // NOLINT(google-explicit-constructor)
    for (std::size_t index = 0; index < Size; ++index) {
      text[index] = literal[index];
    }
  }

  [[nodiscard]] constexpr std::string_view view() const { return {text, Size - 1}; }
};

template <std::size_t Size> TypeNameText(const char (&)[Size]) -> TypeNameText<Size>;

} // namespace vorn::internal

namespace vorn::runner {

// `Type`, named `Name` in the names of a typed test's tests.
template <::vorn::internal::TypeNameText Name, class Type> struct NamedType {};

} // namespace vorn::runner
