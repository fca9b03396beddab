#include "vorn/runner/capture/test_scope.h"

#include "vorn/runner/capture/capture_buffer.h"
#include "vorn/runner/capture/capture_inheritance.h"
#include "vorn/runner/capture/failure_report.h"
#include "vorn/runner/process/fd_write.h"
#include "vorn/runner/process/thread_local_slot.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>

namespace vorn::runner {

namespace {

// The plain pointer beside the slot is what a signal handler reads.
thread_local ThreadLocalSlot<TestScopeHandle> scope_slot;

std::atomic<bool> late_failure{false};

constexpr std::string_view kUnkeptFailureText =
    "a failure was raised whose text could not be kept (out of memory)";

} // namespace

std::optional<std::uint64_t> TestScope::record(const FailurePayload& payload) {
  std::optional<FailurePayload> copy;
  try {
    copy.emplace(payload);
  } catch (...) {
    // Without memory for a copy the failure still counts; only its text is not kept.
  }
  // Announced before the check, so that finish() either sees it or is seen to have finished.
  entered_.fetch_add(1, std::memory_order_seq_cst);
  const std::lock_guard<SpinLock> lock(lock_);
  if (finished_.load(std::memory_order_seq_cst)) {
    return std::nullopt;
  }
  const std::uint64_t token = next_token_++;
  try {
    recorded_.push_back(Recorded{token, std::move(copy)});
  } catch (...) {
    ++unrecorded_; // it still fails the test, even if a catch_failure takes it later
  }
  return token;
}

bool TestScope::record_skip(std::string_view reason) {
  std::string copy(reason);
  entered_.fetch_add(1, std::memory_order_seq_cst);
  const std::lock_guard<SpinLock> lock(lock_);
  if (finished_.load(std::memory_order_seq_cst)) {
    return false;
  }
  if (!skip_reason_) {
    skip_reason_.emplace(std::move(copy));
  }
  return true;
}

std::optional<std::string> TestScope::take_recorded_skip() {
  const std::lock_guard<SpinLock> lock(lock_);
  return std::exchange(skip_reason_, std::nullopt);
}

void TestScope::forget(std::uint64_t token) noexcept {
  const std::lock_guard<SpinLock> lock(lock_);
  const auto found = std::find_if(recorded_.begin(), recorded_.end(),
                                  [&](const Recorded& entry) { return entry.token == token; });
  if (found != recorded_.end()) {
    recorded_.erase(found);
  }
}

std::optional<FailurePayload> TestScope::earliest_recorded() {
  const std::lock_guard<SpinLock> lock(lock_);
  if (recorded_.empty()) {
    if (unrecorded_ == 0) {
      return std::nullopt;
    }
    return FailurePayload(internal::StaticText{kUnkeptFailureText});
  }
  Recorded& first = recorded_.front();
  std::optional<FailurePayload> payload = std::move(first.payload);
  recorded_.clear();
  if (!payload) {
    return FailurePayload(internal::StaticText{kUnkeptFailureText});
  }
  return payload;
}

void TestScope::thread_abandoned() noexcept {
  // The test's own thread is the one in the scope without holding a reference to it.
  const bool own_thread = !scope_slot.live() || !scope_slot.get();
  if (on_owner_abandoned_ != nullptr && own_thread) {
    on_owner_abandoned_(owner_context_);
  }
}

void set_test_scope(TestScopeHandle scope) {
  if (scope && !detail::scope_inheritance_ready.load(std::memory_order_relaxed)) [[unlikely]] {
    detail::make_scopes_inherited();
  }
  detail::current_scope = scope.get();
  scope_slot.get().swap(scope);
}

TestScopeHandle share_current_test_scope() {
  if (detail::current_scope == nullptr) {
    return nullptr;
  }
  if (scope_slot.live() && scope_slot.get()) {
    return scope_slot.get();
  }
  return detail::current_scope->share(); // the owner's own thread, which holds no reference
}

void release_test_scope_slot() noexcept {
  detail::current_scope = nullptr;
  scope_slot.reset();
}

bool late_failure_seen() noexcept {
  return late_failure.load(std::memory_order_acquire);
}

constinit thread_local TestScope* detail::current_scope = nullptr;
std::atomic<bool> detail::scope_inheritance_ready{false};

void detail::make_scopes_inherited() noexcept {
  // The thread hooks that release the slots also carry the test scope into new threads.
  release_capture_slots_at_thread_end();
  scope_inheritance_ready.store(true, std::memory_order_relaxed);
}

namespace detail {

void report_late_failure(const TestScope& scope, const FailurePayload& payload,
                         const SourcePosition& location, bool nested) {
  late_failure.store(true, std::memory_order_release);
  // Its test's output is already reported: the report goes where it is still seen.
  const std::lock_guard<std::recursive_mutex> lock(report_lock());
  CaptureHandle buffer = set_capture(nullptr);
  write_failure_report(payload, location, nested);
  std::string line = "error: the failure above was raised by test ";
  line.append(scope.name());
  line.append(" after the test had finished\n");
  (void)write_all(STDERR_FILENO, line);
  set_capture(std::move(buffer));
}

} // namespace detail

} // namespace vorn::runner
