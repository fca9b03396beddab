#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace vorn::runner {

// What a test or benchmark function of an explicit registration list returns: success
// (`return {};`), or a failure text (`return TestOutcome::failure("...");`), which fails the
// test as a failure report with that text would.
class TestOutcome {
public:
  TestOutcome() = default;

  static TestOutcome failure(std::string text) {
    TestOutcome outcome;
    outcome.failed_ = true;
    outcome.text_ = std::move(text);
    return outcome;
  }

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return !failed_; }

  // The failure text; empty for success.
  const std::string& error() const& { return text_; }
  std::string& error() & { return text_; }
  std::string&& error() && { return std::move(text_); }

private:
  bool failed_ = false;
  std::string text_;
};

// Success for status 0, otherwise the failure text naming the status.
[[nodiscard]] TestOutcome status_to_outcome(std::int32_t status);

} // namespace vorn::runner
