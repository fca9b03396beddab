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
  constexpr TextValue(std::string_view fixed) : storage_(std::in_place_index<0>, fixed) {}
  constexpr TextValue(const char* fixed) : storage_(std::in_place_index<0>, fixed) {}
  TextValue(std::string owned) : storage_(std::in_place_index<1>, std::move(owned)) {}

  // The text, whichever form holds it.
  constexpr std::string_view view() const {
    if (const auto* fixed = std::get_if<0>(&storage_)) {
      return *fixed;
    }
    return *std::get_if<1>(&storage_);
  }

  // True for build-time text, whose view stays valid when the value is moved.
  constexpr bool is_fixed() const { return storage_.index() == 0; }

  friend bool operator==(const TextValue& a, const TextValue& b) { return a.view() == b.view(); }

private:
  std::variant<std::string_view, std::string> storage_;
};

} // namespace vorn::runner
