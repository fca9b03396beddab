#pragma once

#include <new>

namespace vorn::runner {

// One object per thread, made on first use and ended by reset(). The slot itself is trivially
// destructible, so a thread_local of it costs a thread nothing as it ends: a thread-local with a
// destructor would cost every thread an allocation for its exit registration. Threads started
// through the runner reset their slots as they end.
template <class T> class ThreadLocalSlot {
public:
  constexpr ThreadLocalSlot() noexcept {} // NOLINT(modernize-use-equals-default): bytes stay raw

  T& get() {
    if (!live_) {
      new (bytes_) T();
      live_ = true;
    }
    return *std::launder(reinterpret_cast<T*>(bytes_));
  }
  bool live() const noexcept { return live_; }
  void reset() noexcept {
    if (live_) {
      get().~T();
      live_ = false;
    }
  }

private:
  alignas(T) unsigned char bytes_[sizeof(T)];
  bool live_ = false;
};

} // namespace vorn::runner
