#pragma once

#include "vorn/runner/test_label.h"
#include "vorn/runner/text_value.h"

#include <cstdint>
#include <optional>

namespace vorn::runner {

// What a test must do to pass.
struct PanicExpectation {
  enum class Kind : std::uint8_t { No, Yes, YesWithMessage };

  Kind kind = Kind::No;
  TextValue message; // the expected substring, for YesWithMessage only

  static constexpr PanicExpectation no() { return {}; }
  static constexpr PanicExpectation yes() { return {Kind::Yes, {}}; }
  static constexpr PanicExpectation yes_with_message(TextValue text) {
    return {Kind::YesWithMessage, std::move(text)};
  }
};

// Selects a test's time limits and its JUnit class name.
enum class TestKind : std::uint8_t { UnitTest, IntegrationTest, DocTest, Unknown };

// The description of one registered test.
struct TestDescriptor {
  TestLabel test_name;
  bool ignored = false;
  std::optional<TextValue> ignore_reason;
  TextValue source_path;
  std::uint64_t first_line = 0;
  std::uint64_t first_column = 0;
  std::uint64_t last_line = 0;
  std::uint64_t last_column = 0;
  PanicExpectation panic_expectation;
  bool compile_fail_only = false;
  bool build_only = false;
  TestKind kind = TestKind::Unknown;
};

} // namespace vorn::runner
