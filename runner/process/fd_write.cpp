/*
 * Writes whole buffers to a descriptor and words operating-system errors for the user.
 */
#include "runner/process/fd_write.h"

#include "runner/process/retry.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace vorn::runner {

WriteResult write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    // One write may take only part of the bytes, so the loop drops what was taken and goes on with
    // the rest.
    const ssize_t written =
        retry_on_interrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (written < 0) {
      return std::unexpected(std::error_code(errno, std::system_category()));
    }
    // A write of zero bytes sets no errno and would otherwise make this loop spin forever.
    if (written == 0) {
      return std::unexpected(std::make_error_code(std::errc::io_error));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::string describe_os_error(const std::error_code& error) {
  // Only these two categories hold errno values that strerror_r can describe.
  if (error.category() != std::system_category() && error.category() != std::generic_category()) {
    return error.message();
  }
  char buffer[256];
  // The GNU strerror_r returns the message, which may or may not be in our buffer.
  const char* message = ::strerror_r(error.value(), buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(error.value()) + ")";
}

} // namespace vorn::runner
