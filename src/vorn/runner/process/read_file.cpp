/*
 * Reads a regular file into a string through one descriptor, up to a byte limit. The size from
 * fstat only sets the first buffer; the loop reads until end of file or the limit, and any failed
 * call returns its error instead of partial bytes.
 */
#include "vorn/runner/process/read_file.h"

#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/process/file_descriptor.h"
#include "vorn/runner/process/retry.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn::runner {

namespace {
std::unexpected<std::error_code> last_error() {
  return std::unexpected(last_os_error());
}
} // namespace

std::expected<std::string, std::error_code> read_file(const std::string& path,
                                                      std::size_t max_bytes) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file.is_open()) {
    return last_error();
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    return last_error();
  }
  // Checked on the open descriptor, not the path, so the file examined is the file read.
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  constexpr std::size_t kChunk = 4096;
  // Files under /proc and /sys report a size of 0, so the size is only a first guess. The room
  // is never filled with zeros first: the reads fill it.
  std::size_t room =
      std::min(max_bytes, std::max(static_cast<std::size_t>(status.st_size), kChunk));
  std::string bytes;
  std::size_t filled = 0;
  while (filled < max_bytes) {
    if (filled == room) {
      // Without growth the next read would ask for 0 bytes and look like end of file. With 10000
      // bytes and a large limit, room goes from 10000 to 20000, then a read of 0 ends the loop.
      room = std::min(max_bytes, room * 2);
    }
    ssize_t got = 0;
    bytes.resize_and_overwrite(room, [&](char* data, std::size_t size) {
      got = retry_on_interrupt([&] { return ::read(file.get(), data + filled, size - filled); });
      return got > 0 ? filled + static_cast<std::size_t>(got) : filled;
    });
    if (got < 0) {
      return last_error();
    }
    if (got == 0) {
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

} // namespace vorn::runner
