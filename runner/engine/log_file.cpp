/*
 * Owns the descriptor of an optional log file, where -1 stands for no file and makes writing
 * succeed without doing anything.
 */
#include "runner/engine/log_file.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <utility>

namespace vorn::runner {

LogFile& LogFile::operator=(LogFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    // Leaves the source at -1, so that its destructor does not close the descriptor this object
    // now owns.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LogFile::~LogFile() {
  if (fd_ >= 0) {
    ::close(fd_); // Don't retry close on EINTR: the descriptor is gone either way.
  }
}

std::expected<LogFile, std::error_code> LogFile::open(const std::optional<std::string>& path) {
  if (!path) {
    return LogFile();
  }
  const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    // errno is read before any other call can overwrite it.
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
  return LogFile(fd);
}

WriteResult LogFile::write(std::string_view line) const {
  if (fd_ < 0) {
    return {};
  }
  return write_all(fd_, line);
}

} // namespace vorn::runner
