#include "vorn/runner/process/file_descriptor.h"

#include <unistd.h>

namespace vorn::runner {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void FileDescriptor::reset() noexcept {
  if (fd_ >= 0) {
    // Not retried on EINTR: on Linux the descriptor is released either way, and a retry could
    // close a descriptor that another thread has just been given.
    ::close(fd_);
    fd_ = -1;
  }
}

} // namespace vorn::runner
