#pragma once

#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/process/file_descriptor.h"

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace vorn::runner {

// How many bytes of one test's output are held in memory; the rest goes to a temporary file.
// Small enough that a run holds little even with every thread's test and every kept failure
// printing without end (a few MiB per thread), large enough that the outputs of ordinary tests,
// which rarely reach a few KiB, never cost a file or a system call, and that a file, once made,
// is read back in 16 pieces of the report writers' 64 KiB before its first byte is needed.
inline constexpr std::size_t kOutputMemoryBound = std::size_t{1} << 20;

// The bytes a test printed: the first kOutputMemoryBound in memory, the rest appended to an
// unlinked temporary file made when the first byte beyond the bound arrives (in $TMPDIR when it
// is set and absolute, else /tmp). Not synchronised: its owner locks around it.
class CapturedOutput {
public:
  CapturedOutput() noexcept = default;
  // Bytes held in memory as they are, whatever their size: for texts made whole elsewhere.
  explicit CapturedOutput(std::string bytes) noexcept : memory_(std::move(bytes)) {}
  CapturedOutput(CapturedOutput&& other) noexcept;
  CapturedOutput& operator=(CapturedOutput&& other) noexcept;
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  ~CapturedOutput() = default;

  // Appends the pieces as one block, all of it or nothing. False when it could not be stored
  // (out of memory, or the file could not be made or written): `store_error()` says why, the
  // bytes held are an exact beginning of the output, and every later append is dropped.
  [[nodiscard]] bool append(std::span<const std::string_view> pieces) noexcept;
  [[nodiscard]] bool append(std::string_view bytes) noexcept {
    return append(std::span<const std::string_view>(&bytes, 1));
  }

  [[nodiscard]] std::size_t size() const noexcept { return memory_.size() + file_size_; }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  // The beginning held in memory; the bytes after it are in the file.
  [[nodiscard]] std::string_view in_memory() const noexcept { return memory_; }
  // Why an append failed (std::errc::not_enough_memory, or the file's error); empty while none
  // has.
  [[nodiscard]] std::error_code store_error() const noexcept { return error_; }

  // Copies the bytes at [offset, offset + out.size()), which must lie within size(), into `out`.
  [[nodiscard]] std::expected<void, std::error_code> read(std::size_t offset,
                                                          std::span<char> out) const noexcept;
  // Writes the bytes at [begin, end) to `fd`. Async-signal-safe: for reports of a dying process.
  [[nodiscard]] WriteResult write_range(int fd, std::size_t begin, std::size_t end) const noexcept;
  // All the bytes in one string (for short outputs and tests).
  [[nodiscard]] std::expected<std::string, std::error_code> to_string() const;
  // A second handle on the bytes held now, for reading: the memory is copied, the file shared.
  // Appending to it fails once it would reach the file.
  [[nodiscard]] CapturedOutput share() const;

private:
  std::string memory_;
  std::shared_ptr<const FileDescriptor> file_;
  std::size_t file_size_ = 0;
  std::error_code error_;
  bool shared_ = false;
};

} // namespace vorn::runner
