#pragma once

#include "vorn/runner/internal/erased_call.h"
#include "vorn/runner/internal/static_text.h"
#include "vorn/runner/source_position.h"

#include <any>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

namespace vorn::runner {

// What a failure report carries: owned text, fixed text, or a value of another type.
class FailurePayload {
public:
  struct OtherValue {
    std::any value;
    std::string type_name; // one line identifying the value's type
  };

  FailurePayload(std::string owned) : storage_(std::in_place_index<0>, std::move(owned)) {}
  // Text given as a view or a C string is copied: the payload may outlive the caller's text.
  FailurePayload(std::string_view text) : storage_(std::in_place_index<0>, text) {}
  FailurePayload(const char* text)
      : storage_(std::in_place_index<0>, text != nullptr ? std::string_view(text) : "") {}
  FailurePayload(internal::StaticText fixed) : storage_(std::in_place_index<1>, fixed.text) {}
  FailurePayload(OtherValue other) : storage_(std::in_place_index<2>, std::move(other)) {}

  bool is_text() const { return storage_.index() != 2; }
  // The text of a text payload; empty for other values.
  std::string_view text() const;
  // The type identification of a value that is not text.
  std::string_view type_name() const;
  const std::any* other_value() const;

private:
  std::variant<std::string, std::string_view, OtherValue> storage_;
};

// The exception that carries a failure report. Only the runner raises and catches it: a test
// expects one with catch_failure or check_throws<FailureSignal>. It deliberately does not derive
// from std::exception, so ordinary handlers do not swallow it.
class FailureSignal;

// Writes the standard failure report, then ends the current body: by throwing FailureSignal, or,
// on the main thread outside any catch_failure, by ending the process with status 101.
[[noreturn]] void raise_failure(FailurePayload payload,
                                SourcePosition location = VORN_INTERNAL_CALL_SITE);

} // namespace vorn::runner

namespace vorn::internal {
// The demangled name of a type.
std::string demangled_type_name(const std::type_info& type);

// Calls `call` on `body`; when a failure report (or another C++ exception, then taken as raised
// at `position`) ended it, `failure` receives its payload. The forced unwinding of a thread exit
// goes on.
void call_catching_failure(ErasedCall call, void* body, const runner::SourcePosition& position,
                           std::optional<runner::FailurePayload>& failure);
} // namespace vorn::internal

namespace vorn::runner {

// Any other value as payload.
template <class Value>
  requires(!std::is_convertible_v<Value, std::string_view> &&
           !std::is_convertible_v<Value, std::string> &&
           !std::is_same_v<std::decay_t<Value>, FailurePayload>)
[[noreturn]] void raise_failure(Value value, SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  std::string type_name = internal::demangled_type_name(typeid(Value));
  raise_failure(
      FailurePayload(FailurePayload::OtherValue{std::any(std::move(value)), std::move(type_name)}),
      location);
}

// A body's normal result, or the payload of the failure report that ended it.
template <class T> class CatchResult {
public:
  CatchResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  CatchResult(FailurePayload failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& operator*() & { return std::get<0>(state_); }
  const T& operator*() const& { return std::get<0>(state_); }
  T&& operator*() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }

  FailurePayload& error() & { return std::get<1>(state_); }
  const FailurePayload& error() const& { return std::get<1>(state_); }
  FailurePayload&& error() && { return std::get<1>(std::move(state_)); }

private:
  std::variant<T, FailurePayload> state_;
};

// For a body that returns nothing (a partial specialization, so that it costs nothing until used).
template <class T>
  requires std::is_void_v<T>
class CatchResult<T> {
public:
  CatchResult() = default;
  CatchResult(FailurePayload failure) : failure_(std::move(failure)) {}

  bool has_value() const { return !failure_.has_value(); }
  explicit operator bool() const { return has_value(); }

  FailurePayload& error() & { return *failure_; }
  const FailurePayload& error() const& { return *failure_; }
  FailurePayload&& error() && { return *std::move(failure_); }

private:
  std::optional<FailurePayload> failure_;
};

} // namespace vorn::runner

namespace vorn::internal {
// Runs a body through `run_caught(call, failure)`, which calls `call` under the handlers of
// catch_failure, and gives the body's result or the payload of the failure that ended it.
template <class Body, class RunCaught>
auto catch_failure_with(Body& body, RunCaught&& run_caught)
    -> runner::CatchResult<std::invoke_result_t<Body&>> {
  using Result = std::invoke_result_t<Body&>;
  std::optional<runner::FailurePayload> failure;
  if constexpr (std::is_void_v<Result>) {
    run_caught([&body] { body(); }, failure);
    return failure ? runner::CatchResult<void>(*std::move(failure)) : runner::CatchResult<void>();
  } else {
    std::optional<Result> value;
    run_caught([&body, &value] { value.emplace(body()); }, failure);
    return failure ? runner::CatchResult<Result>(*std::move(failure))
                   : runner::CatchResult<Result>(*std::move(value));
  }
}
} // namespace vorn::internal

namespace vorn::runner {

// Runs a body and gives its normal result, or the payload of the failure report that ended it.
// A C++ exception of any other type is treated as a failure report raised at `position` (by
// default the call of catch_failure), with the exception's what() as its text.
template <class Body>
[[nodiscard]] auto catch_failure(Body&& body, SourcePosition position = VORN_INTERNAL_CALL_SITE)
    -> CatchResult<std::invoke_result_t<Body&>> {
  return internal::catch_failure_with(body, [&position](auto&& call, auto& failure) {
    using Call = std::remove_reference_t<decltype(call)>;
    internal::call_catching_failure(&internal::call_erased<Call>, &call, position, failure);
  });
}

} // namespace vorn::runner
