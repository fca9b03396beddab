#pragma once

#include "vorn/runner/capture/captured_output.h"
#include "vorn/runner/print.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn::runner {

// A test's captured output shared by every thread that prints into it, guarded by its own lock.
// The first kOutputMemoryBound bytes are held in memory, the rest in a temporary file.
class CaptureBuffer {
public:
  // Appends bytes under the lock; the bytes of one call are never split by another thread's.
  // False when they could not be stored (out of memory, or the file could not be made or
  // written): the buffer then keeps what it had and drops everything appended later, so that it
  // holds an exact beginning of the output.
  bool append(std::string_view bytes);
  // A copy of everything captured so far, in one string (nothing when the file cannot be read).
  std::string contents() const;
  // A handle on everything captured so far, for reading while the test goes on printing.
  CapturedOutput snapshot() const;
  // Everything captured so far, moved out; the buffer is left empty. Takes no lock when nothing
  // was ever appended.
  CapturedOutput take_all();
  // For a report written as the process dies (from a signal handler or std::terminate): the
  // captured bytes, when the lock can be had without waiting long, or nothing (a thread that
  // crashed while holding it may hold it for good). The lock is then kept: the process is ending.
  const CapturedOutput* bytes_for_last_report() noexcept;
  // A copy of the `length` bytes at `offset` when they are there, else nothing.
  std::string copy_range(std::size_t offset, std::size_t length) const;
  std::size_t size() const;
  // True when a thread failed while holding the lock; only the abort hook skips such a buffer.
  bool lock_failed() const { return lock_failed_.load(std::memory_order_acquire); }

  // True once some output could not be stored.
  bool storage_failed() const { return storage_failed_.load(std::memory_order_acquire); }

  // Appends the pieces as one block and returns the offset at which they start, or nothing when
  // they could not be stored.
  std::optional<std::size_t> append_pieces(std::span<const std::string_view> pieces);

private:
  class Guard;
  mutable std::mutex mutex_;
  CapturedOutput bytes_;
  std::atomic<bool> lock_failed_{false};
  std::atomic<bool> storage_failed_{false};
  std::atomic<bool> appended_{false}; // set, under the lock, by the first append
};

using CaptureHandle = std::shared_ptr<CaptureBuffer>;

// Puts a buffer (or nothing) into the calling thread's capture slot and returns the old content.
CaptureHandle set_capture(CaptureHandle buffer);
// The calling thread's slot content, without changing it.
const CaptureHandle& current_capture();

// The capture that threads started from the calling thread take over: the slot's content, unless
// set aside (failure_text_of keeps the reports it collects in a buffer of its own, but a thread
// that its callable starts writes into the test's output).
const CaptureHandle& capture_for_new_threads();
// Sets the capture that threads started from the calling thread take over instead of the slot's
// (null: the slot's again); gives the previous one. `handle` must outlive its use.
const CaptureHandle* set_capture_for_new_threads(const CaptureHandle* handle) noexcept;

// Empties the calling thread's slot for good; threads started through the runner do this as
// they end, since the slot itself has no thread-exit destructor.
void release_capture_slot() noexcept;

} // namespace vorn::runner
