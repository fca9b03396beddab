#pragma once

#include <cstddef>

namespace vorn::runner {

// Every thread of a runner executable starts through this layer's pthread_create, which gives it
// the stack-overflow guard. Layers above carry their own per-thread state across the start
// through these hooks, so that this layer knows nothing of them.
struct ThreadStartHooks {
  // On the creating thread: writes into `state` what the new thread inherits, or returns false
  // when there is nothing to inherit.
  bool (*save_inherited)(void* state) noexcept;
  // On the new thread, before its routine: takes over the state written above and destroys it.
  void (*adopt_inherited)(void* state);
  // Destroys a saved state that no thread took over, because creating the thread failed.
  void (*discard_inherited)(void* state) noexcept;
  // As a thread started here ends, also through pthread_exit or cancellation.
  void (*thread_ending)() noexcept;
};

// Room for the inherited state, aligned for any pointer-sized object.
inline constexpr std::size_t kInheritedStateSize = 5 * sizeof(void*);

// Installs the hooks (they must live as long as the process); threads created before this call
// carry nothing, but still run `thread_ending` if they end after it.
void set_thread_start_hooks(const ThreadStartHooks* hooks) noexcept;

// Ends the calling thread at once, without unwinding its stack: for a thread that can neither
// return nor unwind (std::terminate was called on it). What the thread's start set up is released
// and threads waiting to join it are woken; its stack's objects are never destroyed. Not for the
// main thread.
[[noreturn]] void end_thread_without_unwinding() noexcept;

// An exception of a class derived from this one ends only the thread it escapes from: its
// failure was reported before it was thrown, so a thread started here just ends quietly.
class ThreadEndingSignal {
protected:
  ThreadEndingSignal() = default;
  ThreadEndingSignal(const ThreadEndingSignal&) = default;
  ThreadEndingSignal& operator=(const ThreadEndingSignal&) = default;
  ~ThreadEndingSignal() = default;
};

} // namespace vorn::runner
