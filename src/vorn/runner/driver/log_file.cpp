#include "vorn/runner/driver/log_file.h"

#include "vorn/runner/process/fd_write.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <utility>

namespace vorn::runner {

std::expected<LogFile, std::error_code> LogFile::open(const std::optional<std::string>& path) {
  if (!path) {
    return LogFile();
  }
  // Opened without blocking, so that a FIFO nobody reads fails at once (ENXIO) instead of
  // waiting for a reader for ever; writes then block as usual.
  FileDescriptor file(
      ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!file.is_open()) {
    return std::unexpected(last_os_error());
  }
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return std::unexpected(last_os_error());
  }
  return LogFile(std::move(file));
}

WriteResult LogFile::write(std::string_view line) const {
  if (!file_.is_open()) {
    return {};
  }
  return write_all(file_.get(), line);
}

} // namespace vorn::runner
