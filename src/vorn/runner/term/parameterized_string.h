#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace vorn::runner {

// A parameter of a capability string, or a value on its evaluation stack: a number or a text.
using ExpansionValue = std::variant<std::int32_t, std::string_view>;

// Why an expansion was rejected.
enum class ExpansionError {
  StackUnderflow = 1,
  TypeMismatch,
  DivisionByZero,
  UnknownOperator,
  MalformedOperand,
  FieldTooWide,
};

const std::error_category& expansion_category() noexcept;
std::error_code make_error_code(ExpansionError error) noexcept;

// Expands a parameterized capability string with up to nine parameters (missing ones are the
// number 0). Variables start at 0 on every call. Padding markers such as "$<5>" are copied
// unchanged. Any string terminates in time linear in its length plus the output it asks for.
[[nodiscard]] std::expected<std::string, std::error_code>
expand_parameterized(std::string_view text, std::span<const ExpansionValue> parameters = {});

} // namespace vorn::runner

template <> struct std::is_error_code_enum<vorn::runner::ExpansionError> : std::true_type {};
