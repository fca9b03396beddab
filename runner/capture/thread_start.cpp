// Every thread of a runner executable starts here: the runner's own test threads as well as
// threads that test code makes with std::thread or pthread_create. Defining pthread_create in the
// executable interposes on the C library's (and on a sanitizer's, which we then call), so that a
// new thread can inherit its creator's capture slot and gets the stack-overflow guard.
#include "runner/capture/capture_buffer.h"
#include "runner/capture/capture_helpers.h"
#include "runner/capture/failure.h"
#include "runner/capture/process_start.h"
#include "runner/capture/spin_lock.h"
#include "runner/capture/thread_identity.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <utility>

namespace vorn::runner {

namespace {

std::atomic<bool> inherit_capture{false};

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct ThreadStart {
  void* (*routine)(void*);
  void* argument;
  CaptureHandle inherited;
  std::size_t stack_size;
  std::size_t guard_size;
};

// Start records of started threads, linked for reuse: a new thread hands its record back here
// instead of freeing it, because a thread that frees (or allocates) memory even once makes the
// C library set up a per-thread cache, which costs more than the rest of a short thread's start.
SpinLock spare_starts_lock;
struct SpareStart {
  SpareStart* next;
};
SpareStart* spare_starts = nullptr;
static_assert(sizeof(ThreadStart) >= sizeof(SpareStart));

ThreadStart* make_start(void* (*routine)(void*), void* argument) {
  void* memory = nullptr;
  {
    std::lock_guard<SpinLock> lock(spare_starts_lock);
    if (spare_starts != nullptr) {
      memory = spare_starts;
      spare_starts = spare_starts->next;
    }
  }
  if (memory == nullptr) {
    memory = ::operator new(sizeof(ThreadStart), std::nothrow);
    if (memory == nullptr) {
      return nullptr;
    }
  }
  return new (memory) ThreadStart{routine, argument, nullptr, 0, 0};
}

void recycle_start(ThreadStart* start) noexcept {
  start->~ThreadStart();
  auto* spare = new (static_cast<void*>(start)) SpareStart{nullptr};
  std::lock_guard<SpinLock> lock(spare_starts_lock);
  spare->next = spare_starts;
  spare_starts = spare;
}

// Releases what the thread's start set up, also when the thread ends through pthread_exit or
// cancellation, which unwind through this frame.
struct ThreadEnd {
  ThreadEnd() = default;
  ThreadEnd(const ThreadEnd&) = delete;
  ThreadEnd& operator=(const ThreadEnd&) = delete;
  ~ThreadEnd() {
    release_capture_slot();
    release_thread_name();
    release_thread_stack_guard();
  }
};

void* start_thread(void* raw) {
  ThreadStart* start = static_cast<ThreadStart*>(raw);
  void* (*routine)(void*) = start->routine;
  void* argument = start->argument;
  install_thread_stack_guard(start->stack_size, start->guard_size);
  const ThreadEnd end;
  if (start->inherited) {
    set_capture(std::move(start->inherited));
  }
  recycle_start(start);
  try {
    return routine(argument);
  } catch (FailureSignal&) {
    // A failure report that nothing caught ends only this thread; its report is written.
    return nullptr;
  }
}

// The stack and guard sizes a thread gets from its attributes, or from the process defaults.
void stack_sizes(const pthread_attr_t* attributes, std::size_t& stack_size,
                 std::size_t& guard_size) {
  static const auto defaults = [] {
    std::pair<std::size_t, std::size_t> sizes{0, 0};
    pthread_attr_t fallback;
    if (::pthread_getattr_default_np(&fallback) == 0) {
      ::pthread_attr_getstacksize(&fallback, &sizes.first);
      ::pthread_attr_getguardsize(&fallback, &sizes.second);
      ::pthread_attr_destroy(&fallback);
    }
    return sizes;
  }();
  stack_size = defaults.first;
  guard_size = defaults.second;
  if (attributes != nullptr) {
    ::pthread_attr_getstacksize(attributes, &stack_size);
    ::pthread_attr_getguardsize(attributes, &guard_size);
  }
}

CreateFunction real_create_function() {
  static const CreateFunction function = [] {
    void* next = ::dlsym(RTLD_NEXT, "pthread_create");
    if (next == nullptr) {
      std::abort();
    }
    return reinterpret_cast<CreateFunction>(next);
  }();
  return function;
}

} // namespace

void enable_capture_inheritance() {
  inherit_capture.store(true, std::memory_order_release);
}

} // namespace vorn::runner

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*routine)(void*), void* argument) {
  using namespace vorn::runner;
  ThreadStart* start = make_start(routine, argument);
  if (start == nullptr) {
    return EAGAIN;
  }
  stack_sizes(attributes, start->stack_size, start->guard_size);
  if (inherit_capture.load(std::memory_order_acquire)) {
    start->inherited = current_capture();
  }
  const int result = real_create_function()(thread, attributes, start_thread, start);
  if (result != 0) {
    recycle_start(start);
  }
  return result;
}
