#pragma once

#include "runner/process/fd_write.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace vorn::runner {

// The optional --logfile: created with mode 0666 before the umask, truncated, close-on-exec.
class LogFile {
public:
  LogFile() noexcept = default;
  LogFile(LogFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  LogFile& operator=(LogFile&& other) noexcept;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // No file when `path` is absent.
  static std::expected<LogFile, std::error_code> open(const std::optional<std::string>& path);

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Writes one line; nothing when no file is open.
  WriteResult write(std::string_view line) const;

private:
  explicit LogFile(int fd) noexcept : fd_(fd) {}
  int fd_ = -1;
};

} // namespace vorn::runner
