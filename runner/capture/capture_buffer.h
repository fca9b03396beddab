#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vorn::runner {

// A growable byte buffer shared by every thread that prints into it, guarded by its own lock.
class CaptureBuffer {
public:
  // Appends bytes under the lock; the bytes of one call are never split by another thread's.
  void append(std::string_view bytes);
  // A copy of everything captured so far.
  std::string contents() const;
  // Removes and returns `length` bytes at `offset` when they are still there.
  std::string take(std::size_t offset, std::size_t length);
  std::size_t size() const;
  // True when a thread failed while holding the lock; only the abort hook skips such a buffer.
  bool lock_failed() const { return lock_failed_.load(std::memory_order_acquire); }

  // Appends and returns the offset at which the bytes start.
  std::size_t append_at_end(std::string_view bytes);

private:
  class Guard;
  mutable std::mutex mutex_;
  std::string bytes_;
  std::atomic<bool> lock_failed_{false};
};

using CaptureHandle = std::shared_ptr<CaptureBuffer>;

// Puts a buffer (or nothing) into the calling thread's capture slot and returns the old content.
CaptureHandle set_capture(CaptureHandle buffer);
// The calling thread's slot content, without changing it.
const CaptureHandle& current_capture();

// Empties the calling thread's slot for good; threads started through the runner do this as
// they end, since the slot itself has no thread-exit destructor.
void release_capture_slot() noexcept;

// The process's print operations: into the calling thread's buffer when its slot holds one,
// otherwise to standard output or standard error. Write errors of the streams are ignored.
void print_out(std::string_view text);
void print_err(std::string_view text);

} // namespace vorn::runner
