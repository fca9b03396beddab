#pragma once

#include <cstdint>
#include <optional>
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
    outcome.failure_.emplace(std::move(text));
    return outcome;
  }

  bool has_value() const { return !failure_.has_value(); }
  explicit operator bool() const { return has_value(); }

  // The failure text; only for a failure.
  const std::string& error() const& { return *failure_; }
  std::string& error() & { return *failure_; }
  std::string&& error() && { return *std::move(failure_); }

private:
  // Success carries no string at all: it is what every passing test returns.
  std::optional<std::string> failure_;
};

} // namespace vorn::runner

namespace vorn::internal {
// Success for status 0, otherwise the failure text naming the status: the outcome of a test
// function that returns a status value.
[[nodiscard]] runner::TestOutcome status_to_outcome(std::int32_t status);
} // namespace vorn::internal
