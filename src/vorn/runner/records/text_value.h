#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vorn::runner {

// Text that is either fixed when the executable is built (a view of static storage) or owned.
// Both forms are usable in constant-initialised registration lists.
class TextValue {
public:
  constexpr TextValue() = default;
  constexpr TextValue(std::string_view fixed) : storage_(fixed) {}
  constexpr TextValue(const char* fixed) : storage_(std::string_view(fixed)) {}
  TextValue(std::string owned) : storage_(std::move(owned)) {}

  // The text, whichever form holds it.
  constexpr std::string_view view() const {
    if (const auto* fixed = std::get_if<std::string_view>(&storage_)) {
      return *fixed;
    }
    return std::get<std::string>(storage_);
  }

  // True for build-time text, whose view stays valid when the value is moved.
  constexpr bool is_fixed() const { return std::holds_alternative<std::string_view>(storage_); }

  friend bool operator==(const TextValue& a, const TextValue& b) { return a.view() == b.view(); }

private:
  std::variant<std::string_view, std::string> storage_;
};

} // namespace vorn::runner
