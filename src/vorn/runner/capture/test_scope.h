#pragma once

#include "vorn/runner/capture/failure.h"
#include "vorn/runner/process/spin_lock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::runner {

class CaptureBuffer;

// The failures that a running test raised and that no catch_failure has taken, on whichever
// thread they were raised: the test's own or any thread it started, directly or not (every
// thread a test starts carries its scope). A failure stays recorded when the code under test
// swallows it or when it ends another thread, so that the test fails all the same.
class TestScope {
public:
  // `name` and `capture` (the test's capture buffer, or null when output is not captured) must
  // outlive the scope.
  TestScope(std::string_view name, CaptureBuffer* capture) noexcept
      : name_(name), capture_(capture) {}
  TestScope() noexcept = default; // named later, by start()
  TestScope(const TestScope&) = delete;
  TestScope& operator=(const TestScope&) = delete;

  // What ends the test when its own thread must end without unwinding (see thread_abandoned).
  using OwnerAbandoned = void (*)(void* context) noexcept;
  // A shared reference to the scope, made by its owner for threads that must keep it alive.
  using Sharer = std::shared_ptr<TestScope> (*)(void* context);
  // Names the scope's test and buffer, what hands the test's result on should its own thread be
  // abandoned, and what shares the scope while that thread runs the test.
  // `position` is where failures that have no place of their own are reported: the test's name.
  void start(std::string_view name, const SourcePosition& position, CaptureBuffer* capture,
             OwnerAbandoned on_abandoned, Sharer sharer, void* context) noexcept {
    name_ = name;
    position_ = position;
    capture_ = capture;
    on_owner_abandoned_ = on_abandoned;
    sharer_ = sharer;
    owner_context_ = context;
  }
  std::shared_ptr<TestScope> share() const { return sharer_(owner_context_); }
  // Called on a thread of the test that is about to end at once, without unwinding: on the
  // test's own thread, the test's result is handed on first.
  void thread_abandoned() noexcept;

  std::string_view name() const noexcept { return name_; }
  const SourcePosition& position() const noexcept { return position_; }
  CaptureBuffer* capture() const noexcept { return capture_; }

  // Records a failure raised in the test. Returns its token, or nothing when the test has
  // already finished (the failure is late and can no longer change its verdict).
  std::optional<std::uint64_t> record(const FailurePayload& payload);
  // A catch_failure took the failure with this token: it no longer counts against the test.
  void forget(std::uint64_t token) noexcept;
  // Records that the test skipped itself (the first reason is kept). False when the test has
  // already finished: the skip is late and can no longer change its verdict.
  bool record_skip(std::string_view reason);
  // After finish(): the reason of the test's skip, if it skipped itself.
  std::optional<std::string> take_skip_reason() {
    if (entered_.load(std::memory_order_seq_cst) == 0) [[likely]] {
      return std::nullopt;
    }
    return take_recorded_skip();
  }
  // Ends the test: failures raised from now on are late. Gives the payload of the earliest
  // failure still recorded, if any.
  std::optional<FailurePayload> finish() {
    // Seen by record() before it records, or it is seen here (both sequentially consistent).
    finished_.store(true, std::memory_order_seq_cst);
    if (entered_.load(std::memory_order_seq_cst) == 0) [[likely]] {
      return std::nullopt; // nothing was ever raised: the common case, without the lock
    }
    return earliest_recorded();
  }

private:
  std::optional<FailurePayload> earliest_recorded();
  std::optional<std::string> take_recorded_skip();

  struct Recorded {
    std::uint64_t token;
    std::optional<FailurePayload> payload; // empty when it could not be copied
  };

  std::string_view name_;
  SourcePosition position_{{}, 0, 0};
  CaptureBuffer* capture_ = nullptr;
  OwnerAbandoned on_owner_abandoned_ = nullptr;
  Sharer sharer_ = nullptr;
  void* owner_context_ = nullptr;
  SpinLock lock_; // held for a few instructions; taken once per test when nothing fails
  std::uint64_t next_token_ = 1;
  std::atomic<bool> finished_{false};
  std::atomic<std::uint32_t> entered_{0}; // failures and skips begun to be recorded
  std::vector<Recorded> recorded_;
  std::size_t unrecorded_ = 0; // failures that could not be stored for lack of memory
  std::optional<std::string> skip_reason_;
};

using TestScopeHandle = std::shared_ptr<TestScope>;

// The test's own thread enters its scope for the time the test runs, without taking a reference:
// the thread's task owns the scope meanwhile. Threads started while a thread is in a scope carry
// the same scope.
inline void enter_test_scope(TestScope& scope) noexcept;
inline void leave_test_scope() noexcept;
// A thread that a test started holds its scope by a shared reference (or nothing).
void set_test_scope(TestScopeHandle scope);
// The calling thread's scope, or null. Async-signal-safe.
inline TestScope* current_test_scope() noexcept;
// A shared reference to the calling thread's scope (null when it has none), for a thread it
// starts or a failure it raises.
TestScopeHandle share_current_test_scope();

// Empties the calling thread's scope slot for good, as a thread ends.
void release_test_scope_slot() noexcept;

// True once a failure was raised after its test had finished; the run must then not end with
// success.
bool late_failure_seen() noexcept;

namespace detail {
// The calling thread's scope (read by signal handlers too), and whether threads carry scopes yet.
extern constinit thread_local TestScope* current_scope;
extern std::atomic<bool> scope_inheritance_ready;
void make_scopes_inherited() noexcept;

// Records a late failure: writes its report and one line naming its test to standard error.
void report_late_failure(const TestScope& scope, const FailurePayload& payload,
                         const SourcePosition& location, bool nested);
} // namespace detail

inline void enter_test_scope(TestScope& scope) noexcept {
  if (!detail::scope_inheritance_ready.load(std::memory_order_relaxed)) [[unlikely]] {
    detail::make_scopes_inherited();
  }
  detail::current_scope = &scope;
}

inline void leave_test_scope() noexcept {
  detail::current_scope = nullptr;
}

inline TestScope* current_test_scope() noexcept {
  return detail::current_scope;
}

} // namespace vorn::runner
