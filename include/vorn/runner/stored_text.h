#pragma once

#include "vorn/runner/internal/static_text.h"

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vorn::runner {

// Text that is either fixed when the executable is built (a view of static storage) or owned.
// Text given while a constant-initialised registration list is made is fixed; text given at run
// time is copied, so the value never outlives the caller's text.
class StoredText {
public:
  constexpr StoredText() = default;
  constexpr StoredText(std::string_view text) {
    if (std::is_constant_evaluated()) {
      storage_.template emplace<0>(text);
    } else {
      storage_.template emplace<1>(text);
    }
  }
  constexpr StoredText(const char* text) : StoredText(std::string_view(text)) {}
  StoredText(std::string owned) : storage_(std::in_place_index<1>, std::move(owned)) {}
  constexpr StoredText(internal::StaticText fixed) : storage_(std::in_place_index<0>, fixed.text) {}

  // The text, whichever form holds it.
  constexpr std::string_view view() const {
    if (const auto* fixed = std::get_if<0>(&storage_)) {
      return *fixed;
    }
    return *std::get_if<1>(&storage_);
  }

  // True for build-time text, whose view stays valid when the value is moved.
  constexpr bool is_fixed() const { return storage_.index() == 0; }

  friend bool operator==(const StoredText& a, const StoredText& b) { return a.view() == b.view(); }

private:
  std::variant<std::string_view, std::string> storage_;
};

} // namespace vorn::runner
