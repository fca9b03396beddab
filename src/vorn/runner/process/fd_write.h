#pragma once

#include <cerrno>
#include <expected>
#include <string_view>
#include <system_error>

namespace vorn::runner {

using WriteResult = std::expected<void, std::error_code>;

// Writes all bytes to a file descriptor, retrying on EINTR and short writes.
[[nodiscard]] WriteResult write_all(int fd, std::string_view bytes) noexcept;

// The error that the last failed system call left in errno.
inline std::error_code last_os_error() noexcept {
  return {errno, std::system_category()};
}

// "{message} (os error {number})" for an operating-system error.
std::string describe_os_error(const std::error_code& error);

} // namespace vorn::runner
