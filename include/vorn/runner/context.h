#pragma once

#include "vorn/runner/internal/value_text.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vorn::internal {

// One scope of context on a thread's stack; the innermost links to the one around it.
struct ContextFrame {
  const ContextFrame* outer = nullptr;
  void (*append)(const ContextFrame& frame, std::string& text) = nullptr;
};

// Makes `frame` the calling thread's innermost context and returns the one it encloses.
const ContextFrame* enter_context(const ContextFrame* frame) noexcept;
// Makes `outer` the innermost context again, as the scope of the frame entered last ends.
void leave_context(const ContextFrame* outer) noexcept;

// A string literal (any array of char) is written as it is, up to its first null character;
// every other value as the checks write it.
template <class Value> void append_context_piece(std::string& text, const Value& value) {
  if constexpr (std::is_array_v<Value> &&
                std::is_same_v<std::remove_cv_t<std::remove_extent_t<Value>>, char>) {
    const std::string_view whole(value, std::extent_v<Value>);
    text += whole.substr(0, whole.find('\0'));
  } else {
    text += value_text(value);
  }
}

// An argument of context(): a reference to the caller's lvalue, or the rvalue itself.
template <class Arg> struct HeldContextArgument {
  Arg value;
};

} // namespace vorn::internal

namespace vorn::runner {

// The scope that context() opens; see there.
template <class Format> class [[nodiscard]] ContextScope : private internal::ContextFrame {
public:
  explicit ContextScope(Format format) : format_(std::move(format)) {
    append = &append_text;
    outer = internal::enter_context(this);
  }
  ~ContextScope() { internal::leave_context(outer); }

  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

private:
  static void append_text(const internal::ContextFrame& frame, std::string& text) {
    static_cast<const ContextScope&>(frame).format_(text);
  }

  Format format_;
};

// Adds a line to every failure report raised on this thread while the returned scope lives, and
// to those of the threads started meanwhile:
//
//   const auto scope = context("row ", row, ": ", name);
//
// String literals are written as they are, other values as the checks write them. Nothing is
// written until a report is: arguments that are lvalues are held by reference (a report shows
// their value at the time of the failure), others are moved into the scope. A thread started
// inside the scope gets the texts of its starter's scopes, written as it starts.
template <class... Args>
  requires(sizeof...(Args) > 0)
[[nodiscard]] auto context(Args&&... args) {
  auto format = [... held = internal::HeldContextArgument<Args>{std::forward<Args>(args)}](
                    std::string& text) { (internal::append_context_piece(text, held.value), ...); };
  return ContextScope<decltype(format)>(std::move(format));
}

} // namespace vorn::runner
