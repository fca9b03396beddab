#pragma once

#include "vorn/runner/stored_text.h"

#include <cstdint>
#include <string_view>

namespace vorn::internal {

// How a label is printed in a report's name column.
enum class LabelPadding : std::uint8_t {
  NoPadding,   // the name unchanged
  RightPadded, // the name followed by spaces up to the column width
};

// A test's name: Fixed (build-time text), Owned (run-time text) or Aligned (either, with padding).
struct TestLabel {
  enum class Form : std::uint8_t { Fixed = 0, Owned = 1, Aligned = 2 };

  Form form = Form::Fixed;
  runner::StoredText text;
  LabelPadding padding = LabelPadding::NoPadding; // meaningful for Aligned only

  static constexpr TestLabel fixed(std::string_view name) { return {Form::Fixed, name, {}}; }
  static constexpr TestLabel fixed(StaticText name) { return {Form::Fixed, name, {}}; }
  static TestLabel owned(std::string name) { return {Form::Owned, std::move(name), {}}; }
  // The same text in the Aligned form with the given padding.
  static TestLabel aligned(TestLabel label, LabelPadding padding) {
    return {Form::Aligned, std::move(label.text), padding};
  }
};

// The name's text, for any form.
constexpr std::string_view label_text(const TestLabel& label) {
  return label.text.view();
}

} // namespace vorn::internal
