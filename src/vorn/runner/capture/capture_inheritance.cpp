/*
 * Hands a creating thread's test state to the thread it starts, through a table of hooks. The
 * creator packs its state into a raw block, and the new thread moves it from there into its own
 * slots. Adopting and discarding both end the saved object's life, so only one of them may run on
 * a block. The last hook empties the thread's slots.
 */
#include "vorn/runner/capture/capture_inheritance.h"

#include "vorn/runner/capture/capture_buffer.h"
#include "vorn/runner/capture/failure.h"
#include "vorn/runner/capture/failure_context.h"
#include "vorn/runner/capture/test_scope.h"
#include "vorn/runner/process/thread_start.h"

#include <atomic>
#include <new>
#include <string>
#include <utility>

namespace vorn::runner {

namespace {

std::atomic<bool> inherit_capture{false};

// What a new thread takes over from its creator: the capture slot (while inheritance is on) and
// the test scope (always, so that a failure on any thread of a test counts against it), and the
// lines of the creator's open context scopes (owned).
struct InheritedState {
  CaptureHandle capture;
  TestScopeHandle scope;
  std::string* context = nullptr;
};

// The state is built by placement new in storage the hooks' caller provides, so it must fit that
// size and pointer alignment.
static_assert(sizeof(InheritedState) <= kInheritedStateSize &&
              alignof(InheritedState) <= alignof(void*));

InheritedState* saved_state(void* state) noexcept {
  return std::launder(static_cast<InheritedState*>(state));
}

bool save_creator_state(void* state) noexcept {
  const CaptureHandle& capture = capture_for_new_threads();
  const bool with_capture = capture && inherit_capture.load(std::memory_order_acquire);
  const bool with_scope = current_test_scope() != nullptr;
  std::string* context = context_lines_for_new_thread();
  // Returning false leaves no object in the block, so there is nothing to adopt or discard.
  if (!with_capture && !with_scope && context == nullptr) {
    return false;
  }
  auto* saved = new (state) InheritedState();
  saved->context = context;
  if (with_capture) {
    saved->capture = capture;
  }
  if (with_scope) {
    saved->scope = share_current_test_scope();
  }
  return true;
}

void adopt_creator_state(void* state) {
  InheritedState* saved = saved_state(state);
  if (saved->capture) {
    set_capture(std::move(saved->capture));
  }
  if (saved->scope) {
    set_test_scope(std::move(saved->scope));
  }
  // The exchange passes ownership on; `context` is a raw pointer that the destructor below does
  // not free.
  adopt_starter_context(std::exchange(saved->context, nullptr));
  saved->~InheritedState();
}

void discard_creator_state(void* state) noexcept {
  // Never adopted, so the lines are still owned here; deleting null is harmless.
  delete saved_state(state)->context;
  saved_state(state)->~InheritedState();
}

void release_thread_capture_state() noexcept {
  detail::forget_unwinding_report();
  release_test_scope_slot();
  release_capture_slot();
  release_starter_context();
}

constexpr ThreadStartHooks kCaptureThreadHooks{
    save_creator_state,
    adopt_creator_state,
    discard_creator_state,
    release_thread_capture_state,
};

std::atomic<bool> hooks_installed{false};

} // namespace

void release_capture_slots_at_thread_end() noexcept {
  // The load spares later calls a write; the exchange lets just one of several racing threads
  // install the hooks.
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
