#include "vorn/runner/process/thread_identity.h"

#include <cstring>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vorn::runner {

namespace {

// The name lives in trivially destructible thread-local storage: a name of ordinary length in
// place, a longer one on the heap (released by release_thread_name). Nothing here registers a
// thread-exit destructor, which would cost every thread an allocation.
constexpr std::size_t kInlineNameSize = 128;
thread_local char inline_name[kInlineNameSize];
thread_local char* heap_name = nullptr;
thread_local std::size_t name_length = 0;
thread_local bool thread_named = false;

} // namespace

void set_current_thread_name(std::string_view name) {
  release_thread_name();
  char* storage = inline_name;
  if (name.size() > kInlineNameSize) {
    heap_name = new char[name.size()];
    storage = heap_name;
  }
  std::memcpy(storage, name.data(), name.size());
  name_length = name.size();
  thread_named = true;

  // The kernel keeps 15 bytes. Copied from the storage above, which holds at least that many, so
  // the copy has a fixed length; the bytes past the name are cut off by the terminator.
  static_assert(kInlineNameSize >= 15);
  char kernel_name[16];
  std::memcpy(kernel_name, storage, 15);
  kernel_name[name.size() < 15 ? name.size() : 15] = '\0';
  ::pthread_setname_np(::pthread_self(), kernel_name);
}

void release_thread_name() noexcept {
  delete[] heap_name;
  heap_name = nullptr;
  thread_named = false;
  name_length = 0;
}

std::string_view current_thread_name() noexcept {
  if (thread_named) {
    return {heap_name != nullptr ? heap_name : inline_name, name_length};
  }
  return is_main_thread() ? std::string_view("main") : std::string_view("<unnamed>");
}

std::uint64_t current_thread_id() noexcept {
  return static_cast<std::uint64_t>(::syscall(SYS_gettid));
}

bool is_main_thread() noexcept {
  return current_thread_id() == static_cast<std::uint64_t>(::getpid());
}

} // namespace vorn::runner
