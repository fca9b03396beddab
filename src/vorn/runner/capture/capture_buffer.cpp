#include "vorn/runner/capture/capture_buffer.h"

#include "vorn/runner/capture/capture_inheritance.h"
#include "vorn/runner/capture/stream_routing.h"
#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/process/thread_local_slot.h"

#include <exception>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <utility>

namespace vorn::runner {

namespace {

thread_local ThreadLocalSlot<CaptureHandle> capture_slot;
thread_local const CaptureHandle* new_threads_capture = nullptr;

CaptureHandle& slot() {
  return capture_slot.get();
}

} // namespace

void release_capture_slot() noexcept {
  capture_slot.reset();
}

// Marks the lock as failed when released by unwinding (for example after bad_alloc).
class CaptureBuffer::Guard {
public:
  explicit Guard(const CaptureBuffer& buffer)
      : buffer_(buffer), lock_(buffer.mutex_), exceptions_(std::uncaught_exceptions()) {}
  ~Guard() {
    if (std::uncaught_exceptions() > exceptions_) {
      const_cast<CaptureBuffer&>(buffer_).lock_failed_.store(true, std::memory_order_release);
    }
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

private:
  const CaptureBuffer& buffer_;
  std::lock_guard<std::mutex> lock_;
  int exceptions_;
};

bool CaptureBuffer::append(std::string_view bytes) {
  const std::string_view pieces[] = {bytes};
  return append_pieces(pieces).has_value();
}

std::optional<std::size_t> CaptureBuffer::append_pieces(std::span<const std::string_view> pieces) {
  Guard guard(*this);
  appended_.store(true, std::memory_order_relaxed);
  if (storage_failed_.load(std::memory_order_relaxed)) {
    return std::nullopt;
  }
  const std::size_t offset = bytes_.size();
  if (!bytes_.append(pieces)) {
    storage_failed_.store(true, std::memory_order_release);
    return std::nullopt;
  }
  return offset;
}

CapturedOutput CaptureBuffer::take_all() {
  // An append that happened before this call set the flag first, so it is seen here; one that has
  // not set it yet comes after the take, and its bytes are not among those taken.
  if (!appended_.load(std::memory_order_relaxed)) {
    return {};
  }
  // Nothing here can throw, so the lock cannot be left by unwinding: no Guard needed.
  const std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(bytes_, CapturedOutput());
}

std::string CaptureBuffer::contents() const {
  Guard guard(*this);
  return bytes_.to_string().value_or(std::string());
}

CapturedOutput CaptureBuffer::snapshot() const {
  Guard guard(*this);
  return bytes_.share();
}

const CapturedOutput* CaptureBuffer::bytes_for_last_report() noexcept {
  // Another thread holds the lock for the time of one append at most; give it that time.
  constexpr int kAttempts = 1000;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (mutex_.try_lock()) {
      return &bytes_;
    }
    ::sched_yield();
  }
  return nullptr;
}

std::string CaptureBuffer::copy_range(std::size_t offset, std::size_t length) const {
  Guard guard(*this);
  if (offset > bytes_.size() || length > bytes_.size() - offset) {
    return {};
  }
  std::string copy(length, '\0');
  if (!bytes_.read(offset, copy)) {
    return {};
  }
  return copy;
}

std::size_t CaptureBuffer::size() const {
  Guard guard(*this);
  return bytes_.size();
}

CaptureHandle set_capture(CaptureHandle buffer) {
  if (buffer) {
    // Once both are done, which is at the first test, each later test skips their calls.
    static std::atomic<bool> prepared{false};
    if (!prepared.load(std::memory_order_acquire)) [[unlikely]] {
      route_standard_streams();
      release_capture_slots_at_thread_end();
      prepared.store(true, std::memory_order_release);
    }
  }
  slot().swap(buffer);
  return buffer;
}

const CaptureHandle& current_capture() {
  return slot();
}

const CaptureHandle& capture_for_new_threads() {
  return new_threads_capture != nullptr ? *new_threads_capture : slot();
}

const CaptureHandle* set_capture_for_new_threads(const CaptureHandle* handle) noexcept {
  return std::exchange(new_threads_capture, handle);
}

namespace {

// The cancellation type and state a print found, put back when it ends.
struct CancellationSettings {
  int type = PTHREAD_CANCEL_DEFERRED;
  std::optional<int> state; // when the print disabled cancellation
};

// Holds cancellation off for a print. The type is made deferred, as the C library acts on an
// asynchronous cancellation whose signal is already on its way even after the state changed to
// disabled, as long as the type is still asynchronous; a print into the capture buffer reaches no
// cancellation point, so that is enough there. A print that writes sits in write(2), a
// cancellation point: there the state is disabled as well.
CancellationSettings hold_cancellation_off(bool writes) {
  CancellationSettings previous;
  ::pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &previous.type);
  if (writes) {
    int state = PTHREAD_CANCEL_ENABLE;
    ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    previous.state = state;
  }
  return previous;
}

void restore_cancellation(const CancellationSettings& previous) {
  if (previous.state) {
    ::pthread_setcancelstate(*previous.state, nullptr);
  }
  ::pthread_setcanceltype(previous.type, nullptr);
}

// The print itself, always run with cancellation held off, so that no asynchronous cancellation
// lands in this frame, whose handler would not let its unwinding through.
[[gnu::noinline]] void store_or_write(int fd, std::string_view text,
                                      const CancellationSettings& previous) {
  try {
    if (const CaptureHandle& buffer = slot()) {
      buffer->append(text);
    } else {
      (void)write_all(fd, text);
    }
  } catch (...) {
    restore_cancellation(previous);
    throw;
  }
}

// Cancellation is held off while a print holds the buffer's lock or sits in write(2), whose
// frames let no unwinding through; a cancellation that arrived meanwhile is acted on after, here,
// where unwinding may pass. This frame has no handlers, so an asynchronous cancellation may also
// land anywhere in it.
void print_to(int fd, std::string_view text) {
  // Only the thread itself changes its slot: it cannot change before the print reads it again.
  const CancellationSettings previous = hold_cancellation_off(!slot());
  store_or_write(fd, text, previous);
  restore_cancellation(previous);
  ::pthread_testcancel();
}

} // namespace

void print_out(std::string_view text) {
  print_to(STDOUT_FILENO, text);
}
void print_err(std::string_view text) {
  print_to(STDERR_FILENO, text);
}

} // namespace vorn::runner
