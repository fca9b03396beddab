#include "vorn/runner/process/fd_write.h"

#include "vorn/runner/process/retry.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace vorn::runner {

namespace {

WriteResult wait_until_writable(int fd) noexcept {
  pollfd target{fd, POLLOUT, 0};
  while (::poll(&target, 1, -1) < 0) {
    if (errno != EINTR) {
      return std::unexpected(last_os_error());
    }
  }
  // Readiness or an error condition: the next write tells which.
  return {};
}

} // namespace

WriteResult write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written =
        retry_on_interrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (written < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A descriptor in non-blocking mode (set by whoever shares it) that is full for now:
        // wait until it takes bytes again.
        if (WriteResult ready = wait_until_writable(fd); !ready) {
          return ready;
        }
        continue;
      }
      return std::unexpected(last_os_error());
    }
    if (written == 0) {
      return std::unexpected(std::make_error_code(std::errc::io_error));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::string describe_os_error(const std::error_code& error) {
  if (error.category() != std::system_category() && error.category() != std::generic_category()) {
    return error.message();
  }
  char buffer[256];
  // The GNU strerror_r returns the message, which may or may not be in our buffer.
  const char* message = ::strerror_r(error.value(), buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(error.value()) + ")";
}

} // namespace vorn::runner
