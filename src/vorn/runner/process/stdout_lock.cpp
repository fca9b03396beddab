#include "vorn/runner/process/stdout_lock.h"

namespace vorn::runner {

std::recursive_mutex& stdout_lock() {
  // Never destroyed: threads may still write while the process exits.
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

WriteResult write_all_locked(int fd, std::string_view bytes) {
  const std::lock_guard<std::recursive_mutex> hold(stdout_lock());
  return write_all(fd, bytes);
}

} // namespace vorn::runner
