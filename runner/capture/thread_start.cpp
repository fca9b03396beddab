// Every thread of a runner executable starts here: the runner's own test threads as well as
// threads that test code makes with std::thread or pthread_create. Defining pthread_create in the
// executable interposes on the C library's (and on a sanitizer's, which we then call), so that a
// new thread can inherit its creator's capture slot and gets the stack-overflow guard.
#include "runner/capture/capture_buffer.h"
#include "runner/capture/capture_helpers.h"
#include "runner/capture/failure.h"
#include "runner/capture/process_start.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace vorn::runner {

namespace {

std::atomic<bool> inherit_capture{false};

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct ThreadStart {
  void* (*routine)(void*);
  void* argument;
  CaptureHandle inherited;
};

void* start_thread(void* raw) {
  ThreadStart* start = static_cast<ThreadStart*>(raw);
  void* (*routine)(void*) = start->routine;
  void* argument = start->argument;
  if (start->inherited) {
    set_capture(std::move(start->inherited));
  }
  delete start;
  install_thread_stack_guard();
  try {
    return routine(argument);
  } catch (FailureSignal&) {
    // A failure report that nothing caught ends only this thread; its report is written.
    return nullptr;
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

void enable_capture_inheritance() { inherit_capture.store(true, std::memory_order_release); }

} // namespace vorn::runner

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*routine)(void*), void* argument) {
  using namespace vorn::runner;
  auto* start = new (std::nothrow) ThreadStart{routine, argument, nullptr};
  if (start == nullptr) {
    return EAGAIN;
  }
  if (inherit_capture.load(std::memory_order_acquire)) {
    start->inherited = current_capture();
  }
  const int result = real_create_function()(thread, attributes, start_thread, start);
  if (result != 0) {
    delete start;
  }
  return result;
}
