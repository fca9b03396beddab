#pragma once

#include <atomic>

namespace vorn::runner {

// A lock for the few instructions of a free-list push or pop, taken once or twice per thread
// start: cheaper than a mutex when, as here, it is almost never contended.
class SpinLock {
public:
  void lock() noexcept {
    while (locked_.exchange(true, std::memory_order_acquire)) {
      while (locked_.load(std::memory_order_relaxed)) {
        __builtin_ia32_pause();
      }
    }
  }
  void unlock() noexcept { locked_.store(false, std::memory_order_release); }

private:
  std::atomic<bool> locked_{false};
};

} // namespace vorn::runner
