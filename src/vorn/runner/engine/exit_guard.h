#pragma once

#include <string_view>

namespace vorn::runner {

// While a run is in progress, a process exit that the runner did not ask for (a test calling
// std::exit or std::quick_exit, or the main thread leaving through pthread_exit) must not look
// like a passing run. Between arm and disarm such an exit writes one line naming the test that
// ended the process, when that is known, and ends it with the failure status. (_exit cannot be
// intercepted.)
void arm_exit_guard();
void disarm_exit_guard() noexcept;

// Names the test whose body runs on the calling thread for as long as the scope lives.
class RunningTestScope {
public:
  explicit RunningTestScope(std::string_view name) noexcept;
  ~RunningTestScope();
  RunningTestScope(const RunningTestScope&) = delete;
  RunningTestScope& operator=(const RunningTestScope&) = delete;

private:
  std::string_view previous_;
};

} // namespace vorn::runner
