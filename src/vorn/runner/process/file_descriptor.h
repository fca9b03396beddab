#pragma once

#include <utility>

namespace vorn::runner {

// Owns an open file descriptor and closes it once, at the end of its life. Empty (-1) when
// default-made or moved from.
class FileDescriptor {
public:
  FileDescriptor() noexcept = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  bool is_open() const noexcept { return fd_ >= 0; }
  int get() const noexcept { return fd_; }
  // Closes the descriptor now, if there is one.
  void reset() noexcept;

private:
  int fd_ = -1;
};

} // namespace vorn::runner
