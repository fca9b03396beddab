#pragma once

#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/process/file_descriptor.h"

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

  // No file when `path` is absent.
  [[nodiscard]] static std::expected<LogFile, std::error_code>
  open(const std::optional<std::string>& path);

  bool is_open() const { return file_.is_open(); }
  int fd() const { return file_.get(); }
  // Writes one line; nothing when no file is open.
  [[nodiscard]] WriteResult write(std::string_view line) const;

private:
  explicit LogFile(FileDescriptor file) noexcept : file_(std::move(file)) {}
  FileDescriptor file_;
};

} // namespace vorn::runner
