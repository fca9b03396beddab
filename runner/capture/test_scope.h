#pragma once

#include "vorn/runner/capture/failure.h"
#include "vorn/runner/process/spin_lock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <pthread.h>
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
  TestScope(const TestScope&) = delete;
  TestScope& operator=(const TestScope&) = delete;

  // What ends the test when its own thread must end without unwinding (see abandon_thread).
  using OwnerAbandoned = void (*)(void* context) noexcept;
  // Names the test's own thread, and what hands the test's result on should it be abandoned.
  void set_owner(pthread_t thread, OwnerAbandoned on_abandoned, void* context) noexcept {
    owner_ = thread;
    on_owner_abandoned_ = on_abandoned;
    owner_context_ = context;
  }
  // Called on a thread of the test that is about to end at once, without unwinding: on the
  // test's own thread, the test's result is handed on first.
  void thread_abandoned() noexcept;

  std::string_view name() const noexcept { return name_; }
  CaptureBuffer* capture() const noexcept { return capture_; }

  // Records a failure raised in the test. Returns its token, or nothing when the test has
  // already finished (the failure is late and can no longer change its verdict).
  std::optional<std::uint64_t> record(const FailurePayload& payload);
  // A catch_failure took the failure with this token: it no longer counts against the test.
  void forget(std::uint64_t token) noexcept;
  // Ends the test: failures raised from now on are late. Gives the payload of the earliest
  // failure still recorded, if any.
  std::optional<FailurePayload> finish();

private:
  struct Recorded {
    std::uint64_t token;
    std::optional<FailurePayload> payload; // empty when it could not be copied
  };

  std::string_view name_;
  CaptureBuffer* capture_;
  pthread_t owner_{};
  OwnerAbandoned on_owner_abandoned_ = nullptr;
  void* owner_context_ = nullptr;
  SpinLock lock_; // held for a few instructions; taken once per test when nothing fails
  std::uint64_t next_token_ = 1;
  bool finished_ = false;
  std::vector<Recorded> recorded_;
  std::size_t unrecorded_ = 0; // failures that could not be stored for lack of memory
};

using TestScopeHandle = std::shared_ptr<TestScope>;

// Puts a scope (or nothing) into the calling thread's scope slot and returns the old content.
// Threads started while a slot holds a scope carry the same scope.
TestScopeHandle set_test_scope(TestScopeHandle scope);
// The calling thread's scope, or null. Async-signal-safe.
TestScope* current_test_scope() noexcept;
// A shared reference to the calling thread's scope, for a thread it starts.
const TestScopeHandle& current_test_scope_handle();

// Empties the calling thread's scope slot for good, as a thread ends.
void release_test_scope_slot() noexcept;

// True once a failure was raised after its test had finished; the run must then not end with
// success.
bool late_failure_seen() noexcept;

namespace detail {
// Records a late failure: writes its report and one line naming its test to standard error.
void report_late_failure(const TestScope& scope, const FailurePayload& payload,
                         const SourcePosition& location, bool nested);
} // namespace detail

} // namespace vorn::runner
