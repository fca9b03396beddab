#include "vorn/runner/capture/failure_context.h"

#include <new>
#include <utility>

namespace vorn::runner {

namespace {

// Trivially destructible, so that a thread pays for them only when it uses them.
thread_local const internal::ContextFrame* innermost_frame = nullptr;
thread_local std::string* starter_lines = nullptr;

void append_frames(const internal::ContextFrame* frame, std::string& text) {
  if (frame == nullptr) {
    return;
  }
  append_frames(frame->outer, text);
  text += "\n  context: ";
  frame->append(*frame, text);
}

// While the lines are written, the thread has no context: a failure that a value's text raises
// is reported without it rather than writing the lines again.
class ContextSetAside {
public:
  ContextSetAside() noexcept
      : frame_(std::exchange(innermost_frame, nullptr)),
        starter_(std::exchange(starter_lines, nullptr)) {}
  ~ContextSetAside() {
    innermost_frame = frame_;
    starter_lines = starter_;
  }
  ContextSetAside(const ContextSetAside&) = delete;
  ContextSetAside& operator=(const ContextSetAside&) = delete;

  [[nodiscard]] const internal::ContextFrame* frame() const noexcept { return frame_; }
  [[nodiscard]] const std::string* starter() const noexcept { return starter_; }

private:
  const internal::ContextFrame* frame_;
  std::string* starter_;
};

} // namespace

std::string context_lines() {
  if (innermost_frame == nullptr && starter_lines == nullptr) {
    return {};
  }
  const ContextSetAside set_aside;
  std::string text = set_aside.starter() != nullptr ? *set_aside.starter() : std::string();
  append_frames(set_aside.frame(), text);
  return text;
}

std::string* context_lines_for_new_thread() noexcept {
  if (innermost_frame == nullptr && starter_lines == nullptr) {
    return nullptr;
  }
  try {
    return new std::string(context_lines());
  } catch (...) {
    // A value whose text cannot be written (or no memory): the thread starts without context.
    return nullptr;
  }
}

void adopt_starter_context(std::string* lines) noexcept {
  delete std::exchange(starter_lines, lines);
}

void release_starter_context() noexcept {
  delete std::exchange(starter_lines, nullptr);
}

} // namespace vorn::runner

namespace vorn::internal {

const ContextFrame* enter_context(const ContextFrame* frame) noexcept {
  return std::exchange(runner::innermost_frame, frame);
}

void leave_context(const ContextFrame* outer) noexcept {
  runner::innermost_frame = outer;
}

} // namespace vorn::internal
