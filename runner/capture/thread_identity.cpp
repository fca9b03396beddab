/*
 * Keeps a name for the running thread in thread-local storage, so no lock is needed, and tells the
 * main thread by its kernel id being equal to the process id.
 */
#include "runner/capture/thread_identity.h"

#include <cstring>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace vorn::runner {

namespace {
thread_local std::string thread_name;
thread_local bool thread_named = false;
} // namespace

void set_current_thread_name(std::string_view name) {
  thread_name.assign(name);
  thread_named = true;
  char kernel_name[16];
  // A kernel thread name holds 16 bytes with its terminator and pthread_setname_np rejects longer
  // ones, so the kernel gets at most the first 15.
  const std::size_t length = name.size() < 15 ? name.size() : 15;
  std::memcpy(kernel_name, name.data(), length);
  kernel_name[length] = '\0';
  ::pthread_setname_np(::pthread_self(), kernel_name);
}

std::string_view current_thread_name() noexcept {
  if (thread_named) {
    return thread_name;
  }
  return is_main_thread() ? std::string_view("main") : std::string_view("<unnamed>");
}

std::uint64_t current_thread_id() noexcept {
  return static_cast<std::uint64_t>(::syscall(SYS_gettid));
}

bool is_main_thread() noexcept { return current_thread_id() == static_cast<std::uint64_t>(::getpid()); }

} // namespace vorn::runner
