/*
 * Lets a new thread print into the capture buffer of the thread that creates it. The creator's
 * handle is copied into raw state bytes, then either moved into the new thread's slot or
 * destroyed. Hook installation and copying have separate flags, so slots can be released at thread
 * end without inheritance being on.
 */
#include "vorn/runner/capture/capture_inheritance.h"

#include "vorn/runner/capture/capture_buffer.h"
#include "vorn/runner/capture/failure.h"
#include "vorn/runner/process/thread_start.h"

#include <atomic>
#include <new>
#include <utility>

namespace vorn::runner {

namespace {

std::atomic<bool> inherit_capture{false};

static_assert(sizeof(CaptureHandle) <= kInheritedStateSize &&
              alignof(CaptureHandle) <= alignof(void*));

CaptureHandle* saved_handle(void* state) noexcept {
  return std::launder(static_cast<CaptureHandle*>(state));
}

// On false nothing has been constructed in `state`, so neither adopt nor discard may run on it.
bool save_creator_capture(void* state) noexcept {
  if (!inherit_capture.load(std::memory_order_acquire)) {
    return false;
  }
  const CaptureHandle& current = current_capture();
  if (!current) {
    return false;
  }
  // The copy shares ownership, keeping the buffer alive even if the creator empties its slot
  // first.
  new (state) CaptureHandle(current);
  return true;
}

void adopt_creator_capture(void* state) {
  CaptureHandle* handle = saved_handle(state);
  set_capture(std::move(*handle));
  // The moved-from handle still needs this explicit call, because placement new built it.
  handle->~CaptureHandle();
}

void discard_creator_capture(void* state) noexcept {
  saved_handle(state)->~CaptureHandle();
}

void release_thread_capture_state() noexcept {
  detail::forget_unwinding_report();
  release_capture_slot();
}

constexpr ThreadStartHooks kCaptureThreadHooks{
    save_creator_capture,
    adopt_creator_capture,
    discard_creator_capture,
    release_thread_capture_state,
};

std::atomic<bool> hooks_installed{false};

} // namespace

void release_capture_slots_at_thread_end() noexcept {
  // The load spares later calls an atomic write; the exchange lets just one of several racing
  // threads install the hooks.
  if (!hooks_installed.load(std::memory_order_acquire) &&
      !hooks_installed.exchange(true, std::memory_order_acq_rel)) {
    set_thread_start_hooks(&kCaptureThreadHooks);
  }
}

void enable_capture_inheritance() {
  release_capture_slots_at_thread_end();
  inherit_capture.store(true, std::memory_order_release);
}

} // namespace vorn::runner
