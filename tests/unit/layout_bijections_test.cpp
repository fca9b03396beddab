/*
 * Tests the layout bijection check itself by handing it both the real block mapping and mappings
 * broken on purpose. Each broken mapping changes the real one for chosen indices or a whole
 * layout, and the test then compares the exact failure text, which shows which assertion fired.
 * The mappings are lambdas without captures, so any state they need lives in static variables.
 */
#include "crates/vorn-runtime/src/bin/vorn-gemm-e2e/layout_bijections.h"

#include "vorn/runner/capture/failure.h"

#include "capture_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vorn::gemm_e2e;
using vorn::runner::catch_failure;

struct Outcome {
  bool passed;
  std::string message;
};

// Runs the check under capture and turns its failure into text; the message is empty when the
// check passes.
Outcome run_with(CoordinateMapping mapping) {
  const auto run =
      vorn::runner::testing::catch_with_capture([&] { check_layout_bijections(mapping); });
  return {run.result.has_value(),
          run.result ? std::string() : std::string(run.result.error().text())};
}

TEST(LayoutBijections, EveryCasePassesWithItsFullSet) {
  // The check returns the number of distinct pairs found in each case, so a case that was skipped
  // or cut short would show here.
  const auto sizes = check_layout_bijections(vorn::blocked_data::block_coordinates);
  const std::array<std::uint64_t, 8> expected{4096, 4096, 8192, 2048, 2048, 4096, 8192, 8192};
  EXPECT_EQ(sizes, expected);
  EXPECT_TRUE(catch_failure(amp_block_layouts_are_bijections).has_value());
}

TEST(LayoutBijections, TwoIndicesOnOnePairFailTheSizeCheck) {
  const Outcome outcome = run_with(
      [](BlockLayout layout, std::uint16_t rows, std::uint16_t columns, std::uint16_t linear) {
        // Index 1 takes the pair of index 0, so 4096 indices give only 4095 distinct pairs.
        return vorn::blocked_data::block_coordinates(layout, rows, columns,
                                                     linear == 1 ? std::uint16_t{0} : linear);
      });
  EXPECT_FALSE(outcome.passed);
  EXPECT_EQ(outcome.message, "assertion `left == right` failed\n  left: 4095\n right: 4096");
}

TEST(LayoutBijections, APairOutsideTheMatrixFailsTheBoundsCheck) {
  // AmpB16x16 is checked as 32 rows by 64 columns; index 7 is moved to a pair that no other index
  // maps to, so the mapping stays one-to-one and only the bounds check can fail.
  static vorn::blocked_data::Coordinate outside{};
  const vorn::blocked_data::Coordinate pairs[] = {
      {7, 900}, // far outside
      {7, 64},  // the first column past the edge
      {32, 7},  // the first row past the edge
  };
  for (const auto pair : pairs) {
    // Must be set before run_with, because the mapping reads it while the check is running.
    outside = pair;
    const Outcome outcome = run_with(
        [](BlockLayout layout, std::uint16_t rows, std::uint16_t columns, std::uint16_t linear) {
          if (layout == BlockLayout::AmpB16x16 && linear == 7) {
            return outside;
          }
          return vorn::blocked_data::block_coordinates(layout, rows, columns, linear);
        });
    EXPECT_FALSE(outcome.passed) << pair.row << ", " << pair.column;
    EXPECT_EQ(outcome.message, "assertion failed: coordinates.iter().all(|&(row, column)| { row < "
                               "rows && column < columns })")
        << pair.row << ", " << pair.column;
  }
}

TEST(LayoutBijections, OnlyTheFirstFailureIsReported) {
  static int calls_after_failure = 0;
  const Outcome outcome = run_with(
      [](BlockLayout layout, std::uint16_t rows, std::uint16_t columns, std::uint16_t linear) {
        if (layout == BlockLayout::AmpA16) {
          // Every index lands on one pair, hence the left value of 1 in the message.
          return vorn::blocked_data::Coordinate{0, 0};
        }
        // AmpA8 passes through uncounted. A call for any other layout would mean that the check
        // went on after AmpA16 had failed.
        if (layout != BlockLayout::AmpA8) {
          ++calls_after_failure;
        }
        return vorn::blocked_data::block_coordinates(layout, rows, columns, linear);
      });
  EXPECT_EQ(outcome.message, "assertion `left == right` failed\n  left: 1\n right: 4096");
  EXPECT_EQ(calls_after_failure, 0);
}

} // namespace
