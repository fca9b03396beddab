#pragma once

#include "vorn/runner/internal/test_label.h"
#include "vorn/runner/stored_text.h"
#include "vorn/runner/test_kind.h"

#include <cstdint>
#include <optional>

namespace vorn::internal {

// What a test must do to pass.
struct PanicExpectation {
  enum class Kind : std::uint8_t { No, Yes, YesWithMessage };

  Kind kind = Kind::No;
  runner::StoredText message; // the expected substring, for YesWithMessage only

  static constexpr PanicExpectation no() { return {}; }
  static constexpr PanicExpectation yes() { return {Kind::Yes, {}}; }
  static constexpr PanicExpectation yes_with_message(runner::StoredText text) {
    return {Kind::YesWithMessage, std::move(text)};
  }
};

// The description of one registered test.
struct TestDescriptor {
  TestLabel test_name;
  bool ignored = false;
  std::optional<runner::StoredText> ignore_reason;
  runner::StoredText source_path;
  std::uint64_t first_line = 0;
  std::uint64_t first_column = 0;
  std::uint64_t last_line = 0;
  std::uint64_t last_column = 0;
  PanicExpectation panic_expectation;
  // Set by no builder: the report's mode words for them stay for entries that carry them.
  bool compile_fail_only = false;
  bool build_only = false;
  runner::TestKind kind = runner::TestKind::Unknown;
};

} // namespace vorn::internal
