#pragma once

#include <type_traits>
#include <utility>

namespace vorn::internal {

// A shared, type-erased callable: the owned test kinds hold one, so that entries stay copyable
// while a callable made at run time lives as long as any copy. The count is atomic: copies are
// released on the threads that ran them.
template <class Signature> class SharedCallable;

template <class Result, class... Arguments> class SharedCallable<Result(Arguments...)> {
public:
  SharedCallable() = default;
  // Never a copy or move: the requires-clause leaves those to the constructors below (the
  // forwarding-reference check does not read requires-clauses).
  template <class Callable>
    requires(!std::is_same_v<std::remove_cvref_t<Callable>, SharedCallable>)
  explicit SharedCallable(Callable&& callable) // NOLINT(bugprone-forwarding-reference-overload)
      : holder_(
            new Holder<std::decay_t<Callable>>(std::in_place, std::forward<Callable>(callable))) {}
  SharedCallable(const SharedCallable& other) noexcept : holder_(other.holder_) { retain(); }
  SharedCallable(SharedCallable&& other) noexcept
      : holder_(std::exchange(other.holder_, nullptr)) {}
  SharedCallable& operator=(SharedCallable other) noexcept {
    std::swap(holder_, other.holder_);
    return *this;
  }
  // constexpr, so that entries of constant registration lists are literal types for clang too.
  constexpr ~SharedCallable() { release(); }

  explicit operator bool() const { return holder_ != nullptr; }
  Result operator()(Arguments... arguments) const {
    return holder_->call(std::forward<Arguments>(arguments)...);
  }

private:
  struct HolderBase {
    long references = 1;
    virtual ~HolderBase() = default;
    virtual Result call(Arguments... arguments) = 0;
  };
  template <class Callable> struct Holder final : HolderBase {
    template <class Source>
    Holder(std::in_place_t, Source&& source) : callable(std::forward<Source>(source)) {}
    Result call(Arguments... arguments) override {
      return callable(std::forward<Arguments>(arguments)...);
    }
    Callable callable;
  };

  void retain() const noexcept {
    if (holder_ != nullptr) {
      __atomic_fetch_add(&holder_->references, 1, __ATOMIC_RELAXED);
    }
  }
  constexpr void release() noexcept {
    if (holder_ != nullptr && __atomic_sub_fetch(&holder_->references, 1, __ATOMIC_ACQ_REL) == 0) {
      delete holder_;
    }
  }

  HolderBase* holder_ = nullptr;
};

} // namespace vorn::internal
