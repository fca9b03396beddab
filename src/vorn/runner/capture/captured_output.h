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
#include <utility>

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
  // Moves are on every test's way to the report: inline, and cheap for an output in memory.
  CapturedOutput(CapturedOutput&& other) noexcept
      : memory_(std::move(other.memory_)), spill_(std::move(other.spill_)),
        error_(std::exchange(other.error_, 0)) {
    other.memory_.clear();
  }
  CapturedOutput& operator=(CapturedOutput&& other) noexcept {
    if (this != &other) {
      memory_ = std::move(other.memory_);
      other.memory_.clear();
      spill_ = std::move(other.spill_);
      error_ = std::exchange(other.error_, 0);
    }
    return *this;
  }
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

  [[nodiscard]] std::size_t size() const noexcept {
    return memory_.size() + (spill_ ? spill_->size : 0);
  }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  // The beginning held in memory; the bytes after it are in the file.
  [[nodiscard]] std::string_view in_memory() const noexcept { return memory_; }
  // Why an append failed (std::errc::not_enough_memory, or the file's error); empty while none
  // has.
  [[nodiscard]] std::error_code store_error() const noexcept {
    return error_ == 0 ? std::error_code() : std::error_code(error_, std::system_category());
  }

  // Copies the bytes at [offset, offset + out.size()), which must lie within size(), into `out`.
  [[nodiscard]] std::expected<void, std::error_code> read(std::size_t offset,
                                                          std::span<char> out) const noexcept;
  // Writes the bytes at [begin, end) to `fd`. Async-signal-safe: for reports of a dying process.
  [[nodiscard]] WriteResult write_range(int fd, std::size_t begin, std::size_t end) const noexcept;
  // All the bytes in one string (for short outputs and tests).
  [[nodiscard]] std::expected<std::string, std::error_code> to_string() const;
  // A second handle on the bytes held now, for reading: the memory is copied, the file shared.
  // Appending to it fails once it would reach the shared file.
  [[nodiscard]] CapturedOutput share() const;

private:
  // The bytes beyond the memory; apart, so that an output in memory moves as a string and a
  // pointer.
  struct Spill {
    std::shared_ptr<const FileDescriptor> file; // shared with the handles that share() made
    std::size_t size = 0;                       // the bytes of the file that are this output's
    bool shared = false;                        // made by share(): only reads
  };

  std::string memory_;
  std::unique_ptr<Spill> spill_;
  int error_ = 0; // the errno value of store_error(), 0 while none
};

} // namespace vorn::runner
