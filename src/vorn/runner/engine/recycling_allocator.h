#pragma once

#include "vorn/runner/process/spin_lock.h"

#include <cstddef>
#include <mutex>
#include <new>

namespace vorn::runner {

// An allocator for objects made and destroyed once per test: a freed block goes onto a free list
// of blocks of its type instead of back to the C library, and the next allocation takes it from
// there. The list only grows to the most blocks alive at once and is never given back.
template <class T> class RecyclingAllocator {
public:
  using value_type = T;

  RecyclingAllocator() noexcept = default;
  template <class U> RecyclingAllocator(const RecyclingAllocator<U>& /*other*/) noexcept {}

  T* allocate(std::size_t count) {
    if (count == 1) {
      const std::lock_guard<SpinLock> held(spare_lock);
      if (Spare* spare = spare_list) {
        spare_list = spare->next;
        spare->~Spare();
        return static_cast<T*>(static_cast<void*>(spare));
      }
    }
    return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t{alignof(T)}));
  }

  void deallocate(T* block, std::size_t count) noexcept {
    if (count != 1) {
      ::operator delete(block, std::align_val_t{alignof(T)});
      return;
    }
    auto* spare = new (static_cast<void*>(block)) Spare{nullptr};
    const std::lock_guard<SpinLock> held(spare_lock);
    spare->next = spare_list;
    spare_list = spare;
  }

  friend bool operator==(const RecyclingAllocator&, const RecyclingAllocator&) noexcept {
    return true;
  }

private:
  struct Spare {
    Spare* next;
  };
  static_assert(sizeof(T) >= sizeof(Spare) && alignof(T) >= alignof(Spare));

  static inline SpinLock spare_lock;
  static inline Spare* spare_list = nullptr;
};

} // namespace vorn::runner
