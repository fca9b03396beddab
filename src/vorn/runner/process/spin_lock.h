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
        pause();
      }
    }
  }
  void unlock() noexcept { locked_.store(false, std::memory_order_release); }

private:
  // Tells the processor this is a wait loop: it saves power and lets the other hardware thread
  // of the core run, and on x86 avoids the memory-order flush as the lock is released.
  static void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield" ::: "memory");
#endif
  }

  std::atomic<bool> locked_{false};
};

} // namespace vorn::runner
