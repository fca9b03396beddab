#include "vorn/runner/capture/captured_output.h"

#include "vorn/runner/process/environment_snapshot.h"
#include "vorn/runner/process/retry.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>
#include <utility>

namespace vorn::runner {

namespace {

// $TMPDIR when it names an absolute path, else /tmp.
const char* spill_directory() noexcept {
  const std::optional<std::string>& dir =
      environment_value(EnvironmentVariable::TemporaryDirectory);
  return dir && dir->starts_with('/') ? dir->c_str() : "/tmp";
}

// An unlinked temporary file open for reading and writing, closed on exec.
std::expected<FileDescriptor, int> make_spill_file() noexcept {
  const char* dir = spill_directory();
  const int fd =
      retry_on_interrupt([&] { return ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
  if (fd >= 0) {
    return FileDescriptor(fd);
  }
  // Refused by the file system or the kernel: a named file, unlinked at once. Other errors (no
  // such directory, no room, no permission) would be the same for it.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return std::unexpected(errno);
  }
  std::string path;
  try {
    path = dir;
    path += "/vorn-output-XXXXXX";
  } catch (const std::bad_alloc&) {
    return std::unexpected(ENOMEM);
  }
  const int named = ::mkostemp(path.data(), O_CLOEXEC);
  if (named < 0) {
    return std::unexpected(errno);
  }
  ::unlink(path.c_str());
  return FileDescriptor(named);
}

WriteResult pwrite_all(int fd, std::string_view bytes, std::size_t offset) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = retry_on_interrupt(
        [&] { return ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)); });
    if (written < 0) {
      return std::unexpected(last_os_error());
    }
    if (written == 0) {
      return std::unexpected(std::error_code(ENOSPC, std::system_category()));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += static_cast<std::size_t>(written);
  }
  return {};
}

} // namespace

bool CapturedOutput::append(std::span<const std::string_view> pieces) noexcept {
  if (error_) {
    return false;
  }
  std::size_t total = 0;
  for (const std::string_view piece : pieces) {
    total += piece.size();
  }
  const std::size_t old_memory = memory_.size();
  // Once bytes are in the file, the memory is full: later bytes go after them.
  const std::size_t room = kOutputMemoryBound > old_memory ? kOutputMemoryBound - old_memory : 0;
  std::size_t to_memory = std::min(total, room);
  if (to_memory > 0 && memory_.capacity() - old_memory < to_memory) {
    try {
      // Growing by half the size at least keeps appends amortised constant time; never past the
      // bound, which is all the memory ever holds.
      memory_.reserve(std::min(kOutputMemoryBound,
                               std::max(old_memory + to_memory, old_memory + old_memory / 2)));
    } catch (const std::bad_alloc&) {
      error_ = ENOMEM;
      return false;
    }
  }
  std::size_t offset = spill_ ? spill_->size : 0;
  for (std::string_view piece : pieces) {
    const std::size_t here = std::min(piece.size(), to_memory);
    memory_.append(piece.substr(0, here)); // within the capacity: cannot throw
    to_memory -= here;
    piece.remove_prefix(here);
    if (piece.empty()) {
      continue;
    }
    int error = 0;
    if (!spill_) {
      if (std::expected<FileDescriptor, int> made = make_spill_file(); !made) {
        error = made.error();
      } else {
        try {
          spill_ = std::make_unique<Spill>(
              Spill{std::make_shared<const FileDescriptor>(std::move(*made))});
        } catch (const std::bad_alloc&) {
          error = ENOMEM;
        }
      }
    } else if (spill_->shared) {
      error = EROFS; // the file is another handle's, which appends to it
    }
    if (error == 0) {
      if (WriteResult written = pwrite_all(spill_->file->get(), piece, offset); !written) {
        // The bytes written past the output's size are never read: what is held stays a
        // beginning.
        error = written.error().value();
      }
    }
    if (error != 0) {
      error_ = error;
      memory_.resize(old_memory);
      return false;
    }
    offset += piece.size();
  }
  if (spill_) {
    spill_->size = offset;
  }
  return true;
}

std::expected<void, std::error_code> CapturedOutput::read(std::size_t offset,
                                                          std::span<char> out) const noexcept {
  if (offset < memory_.size()) {
    const std::size_t here = std::min(out.size(), memory_.size() - offset);
    std::copy_n(memory_.data() + offset, here, out.data());
    out = out.subspan(here);
    offset += here;
  }
  while (!out.empty()) {
    if (!spill_ || offset - memory_.size() + out.size() > spill_->size) {
      return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    const ssize_t count = retry_on_interrupt([&] {
      return ::pread(spill_->file->get(), out.data(), out.size(),
                     static_cast<off_t>(offset - memory_.size()));
    });
    if (count < 0) {
      return std::unexpected(last_os_error());
    }
    if (count == 0) { // someone cut the file short
      return std::unexpected(std::make_error_code(std::errc::io_error));
    }
    out = out.subspan(static_cast<std::size_t>(count));
    offset += static_cast<std::size_t>(count);
  }
  return {};
}

WriteResult CapturedOutput::write_range(int fd, std::size_t begin, std::size_t end) const noexcept {
  if (begin < memory_.size()) {
    const std::size_t here = std::min(end, memory_.size());
    if (WriteResult written = write_all(fd, std::string_view(memory_).substr(begin, here - begin));
        !written) {
      return written;
    }
    begin = here;
  }
  std::array<char, 4096> buffer; // on the stack: this may run in a signal handler
  while (begin < end) {
    const std::size_t length = std::min(buffer.size(), end - begin);
    if (auto got = read(begin, std::span(buffer.data(), length)); !got) {
      return got;
    }
    if (WriteResult written = write_all(fd, std::string_view(buffer.data(), length)); !written) {
      return written;
    }
    begin += length;
  }
  return {};
}

std::expected<std::string, std::error_code> CapturedOutput::to_string() const {
  std::string bytes(size(), '\0');
  if (auto got = read(0, bytes); !got) {
    return std::unexpected(got.error());
  }
  return bytes;
}

CapturedOutput CapturedOutput::share() const {
  CapturedOutput copy(memory_);
  if (spill_) {
    copy.spill_ = std::make_unique<Spill>(Spill{spill_->file, spill_->size, true});
  }
  copy.error_ = error_;
  return copy;
}

} // namespace vorn::runner
