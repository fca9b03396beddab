// Every thread of a runner executable starts here: the runner's own test threads as well as
// threads that test code makes with std::thread or pthread_create. Defining pthread_create in the
// executable interposes on the C library's (and on a sanitizer's, which we then call), so that a
// new thread gets the stack-overflow guard and whatever the layers above pass on (the capture
// layer passes the creator's capture slot).
#include "vorn/runner/process/thread_start.h"

#include "vorn/runner/process/process_start.h"
#include "vorn/runner/process/spin_lock.h"
#include "vorn/runner/process/thread_identity.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string_view>
#include <sys/syscall.h>
#include <threads.h>
#include <unistd.h>
#include <unwind.h>
#include <utility>

// The C library's own names of the functions defined below, which a static link resolves to its
// archive's definitions: weak, since a shared C library does not export them. An archive member
// is linked only for a strong reference, so the C11 thread functions, which call them, are
// referred to strongly: a static link then holds the members that define them.
extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier,readability-identifier-naming)
[[gnu::weak]] int __pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
[[gnu::weak, noreturn]] void __pthread_exit(void*);
[[gnu::weak]] int __pthread_cancel(pthread_t);
// NOLINTEND(bugprone-reserved-identifier,readability-identifier-naming)
}

namespace vorn::runner {

namespace {

[[gnu::used]] constexpr int (*kLinkThreadCreation)(thrd_t*, thrd_start_t, void*) = &::thrd_create;
[[gnu::used]] constexpr void (*kLinkThreadExit)(int) = &::thrd_exit;

std::atomic<const ThreadStartHooks*> installed_hooks{nullptr};

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct ThreadStart {
  void* (*routine)(void*);
  void* argument;
  std::size_t stack_size;
  std::size_t guard_size;
  const ThreadStartHooks* hooks; // set when `inherited` holds a saved state
  alignas(void*) unsigned char inherited[kInheritedStateSize];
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
  return new (memory) ThreadStart{routine, argument, 0, 0, nullptr, {}};
}

void recycle_start(ThreadStart* start) noexcept {
  start->~ThreadStart();
  auto* spare = new (static_cast<void*>(start)) SpareStart{nullptr};
  std::lock_guard<SpinLock> lock(spare_starts_lock);
  spare->next = spare_starts;
  spare_starts = spare;
}

// Releases what the thread's start set up.
void end_started_thread() noexcept {
  if (const ThreadStartHooks* hooks = installed_hooks.load(std::memory_order_acquire)) {
    hooks->thread_ending();
  }
  release_thread_name();
  release_thread_stack_guard();
}

void end_started_thread_at_exit(void* /*marker*/) {
  end_started_thread();
}

// A thread-specific key whose destructor ends a started thread. Key destructors run as the thread
// exits, also through pthread_exit or cancellation, after the destructors of the thread_local
// objects that the thread's code made: a check failing in one of those still counts against the
// test the thread belongs to. (Registering a thread_local destructor instead would allocate on
// every thread.)
struct ThreadEndKey {
  pthread_key_t key{};
  bool created = ::pthread_key_create(&key, end_started_thread_at_exit) == 0;
};

// Ends the thread as its frame is left, where no key could be had.
struct ThreadEndFallback {
  bool armed = false;
  ThreadEndFallback() = default;
  ThreadEndFallback(const ThreadEndFallback&) = delete;
  ThreadEndFallback& operator=(const ThreadEndFallback&) = delete;
  ~ThreadEndFallback() {
    if (armed) {
      end_started_thread();
    }
  }
};

void* start_thread(void* raw) {
  ThreadStart* start = static_cast<ThreadStart*>(raw);
  void* (*routine)(void*) = start->routine;
  void* argument = start->argument;
  install_thread_stack_guard(start->stack_size, start->guard_size);
  static const ThreadEndKey end_key;
  static constexpr char kMarker = 0; // a key's destructor runs only for a value that is not null
  ThreadEndFallback fallback;
  fallback.armed =
      !end_key.created || ::pthread_setspecific(end_key.key, const_cast<char*>(&kMarker)) != 0;
  if (start->hooks != nullptr) {
    start->hooks->adopt_inherited(start->inherited);
  }
  recycle_start(start);
  try {
    return routine(argument);
  } catch (ThreadEndingSignal&) {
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

// The definition that this executable's own hides: the C library's, or a sanitizer's. In a static
// link there is no next definition to look up, and the C library's own name for it stands in.
template <class Function> Function next_definition(const char* name, Function static_definition) {
  if (void* next = ::dlsym(RTLD_NEXT, name)) {
    return reinterpret_cast<Function>(next);
  }
  if (static_definition != nullptr) {
    return static_definition;
  }
  static constexpr std::string_view kMissing =
      "error: the C library's thread functions are missing from this executable, so it cannot "
      "start threads\n";
  (void)::write(STDERR_FILENO, kMissing.data(), kMissing.size());
  ::_exit(101);
}

CreateFunction real_create_function() {
  static const CreateFunction function =
      next_definition<CreateFunction>("pthread_create", &__pthread_create);
  return function;
}

_Unwind_Reason_Code stop_at_first_frame(_Unwind_Context*, void*) {
  return _URC_END_OF_STACK;
}

// A thread exit or a cancellation unwinds the thread with the C library's unwinder (loaded from
// the shared libgcc_s), which hands each frame to the personality routine of the frame's code.
// When the C++ runtime is linked in statically, that routine calls this executable's own copy
// of the unwinder's helpers, whose register table is filled only the first time that copy
// itself unwinds; before that, the routine's first register write fails an internal assertion,
// which aborts the process without a word. One walk of a single frame with our copy fills it.
void prepare_static_unwinder() {
  static std::once_flag prepared;
  std::call_once(prepared, [] { _Unwind_Backtrace(stop_at_first_frame, nullptr); });
}

} // namespace

void end_thread_without_unwinding() noexcept {
  end_started_thread();
  // The kernel clears the thread's id as it ends, which is what joining threads wait for.
  while (true) {
    ::syscall(SYS_exit, 0);
  }
}

void set_thread_start_hooks(const ThreadStartHooks* hooks) noexcept {
  installed_hooks.store(hooks, std::memory_order_release);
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
  const ThreadStartHooks* hooks = installed_hooks.load(std::memory_order_acquire);
  if (hooks != nullptr && hooks->save_inherited(start->inherited)) {
    start->hooks = hooks;
  }
  const int result = real_create_function()(thread, attributes, start_thread, start);
  if (result != 0) {
    if (start->hooks != nullptr) {
      start->hooks->discard_inherited(start->inherited);
    }
    recycle_start(start);
  }
  return result;
}

extern "C" void pthread_exit(void* value) {
  using namespace vorn::runner;
  using ExitFunction = void (*)(void*);
  static const ExitFunction real_exit =
      next_definition<ExitFunction>("pthread_exit", &__pthread_exit);
  prepare_static_unwinder();
  real_exit(value);
  __builtin_unreachable();
}

extern "C" int pthread_cancel(pthread_t thread) {
  using namespace vorn::runner;
  using CancelFunction = int (*)(pthread_t);
  static const CancelFunction real_cancel =
      next_definition<CancelFunction>("pthread_cancel", &__pthread_cancel);
  prepare_static_unwinder();
  return real_cancel(thread);
}
