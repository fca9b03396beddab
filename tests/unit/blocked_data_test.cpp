/*
 * Checks block_coordinates, which turns a linear storage position in a blocked layout into a row
 * and a column. The first tests compare coordinates with known values; the last one feeds in row
 * counts that cannot work and checks both the failure message and the source line the report
 * names. That line is looked up in the header's text while the test runs, so VORN_UNIT_TEST_DIR
 * must lead to the source tree.
 */
#include "crates/vorn-runtime/src/blocked_data/block_layout.h"

#include "vorn/runner/capture/failure.h"

#include "capture_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using vorn::blocked_data::block_coordinates;
using vorn::blocked_data::BlockLayout;
using vorn::blocked_data::Coordinate;

struct MappingCase {
  BlockLayout layout;
  std::uint16_t rows;
  std::uint16_t linear;
  Coordinate expected;
};

TEST(BlockCoordinates, MapsKnownPositions) {
  // With 128 rows, AmpA32 keeps 32 columns of one row side by side, so a panel has 128 * 32 = 4096
  // elements. Position 4129 is 4096 + 32 + 1: second panel, row 1, column 32 + 1 = 33.
  const MappingCase cases[] = {
      {BlockLayout::AmpA8, 128, 0, {0, 0}},        {BlockLayout::AmpA8, 128, 7, {0, 7}},
      {BlockLayout::AmpA8, 128, 8, {1, 0}},        {BlockLayout::AmpA8, 128, 1024, {0, 8}},
      {BlockLayout::AmpA32, 128, 4095, {127, 31}}, {BlockLayout::AmpA32, 128, 20, {0, 20}},
      {BlockLayout::AmpA32, 128, 4129, {1, 33}},   {BlockLayout::AmpB16x16, 32, 15, {15, 0}},
      {BlockLayout::AmpB16x16, 32, 16, {0, 1}},    {BlockLayout::AmpB16x16, 32, 32, {0, 8}},
      {BlockLayout::AmpB16x16, 32, 256, {16, 0}},  {BlockLayout::AmpB16x16, 32, 512, {0, 16}},
      {BlockLayout::AmpB8x16, 32, 8, {0, 1}},      {BlockLayout::AmpB32x16, 64, 33, {1, 1}},
      {BlockLayout::AmpC16, 128, 2, {0, 8}},       {BlockLayout::AmpC16, 128, 16, {1, 0}},
      {BlockLayout::AmpC16, 128, 2048, {0, 16}},   {BlockLayout::AmpC16F16, 128, 3, {0, 9}},
  };
  for (const MappingCase& c : cases) {
    // The column count must not affect the result: even 0 columns gives the same coordinate and no
    // failure.
    for (const std::uint16_t columns : {0, 1, 64, 65535}) {
      EXPECT_EQ(block_coordinates(c.layout, c.rows, static_cast<std::uint16_t>(columns), c.linear),
                c.expected)
          << "layout " << int(c.layout) << " rows " << c.rows << " linear " << c.linear;
    }
  }
}

TEST(BlockCoordinates, InterleavesColumnPairsInStorageOrder) {
  const std::uint16_t storage_order[16] = {0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15};
  for (std::uint16_t c = 0; c < 16; ++c) {
    EXPECT_EQ(block_coordinates(BlockLayout::AmpC16, 4, 16, c).column, storage_order[c]);
    // A column of an AmpB8x16 block is a run of 8 elements, so c * 8 is the first element of the
    // c-th stored column.
    EXPECT_EQ(
        block_coordinates(BlockLayout::AmpB8x16, 8, 16, static_cast<std::uint16_t>(c * 8)).column,
        storage_order[c]);
  }
}

TEST(BlockCoordinates, PartialBlockRowsAreNeverProduced) {
  // 20 rows hold one 16-row block per column group: rows 16 and up never appear.
  for (std::uint32_t linear = 0; linear < 20 * 32; ++linear) {
    EXPECT_LT(
        block_coordinates(BlockLayout::AmpB16x16, 20, 32, static_cast<std::uint16_t>(linear)).row,
        16);
  }
}

struct FailureCase {
  BlockLayout layout;
  std::uint16_t rows;
  const char* message;
  const char* failing_step; // the text of the failing operation in the header
  // Needed because the same text can stand on several lines of the header, one for each layout
  // that uses it.
  int occurrence;           // which occurrence of that text, counted from 1
};

// "block_layout.h:LINE:" for the given occurrence of `step` in the mapping's header.
std::string location_of(const char* step, int occurrence) {
  std::ifstream header(std::string(VORN_UNIT_TEST_DIR) +
                       "/../../crates/vorn-runtime/src/blocked_data/block_layout.h");
  std::string line;
  for (int number = 1; std::getline(header, line); ++number) {
    // The count goes down only on lines that contain the text, and a line counts once however
    // often the text is in it. A comment in the header that quotes the operation would count too.
    if (line.find(step) != std::string::npos && --occurrence == 0) {
      return "block_layout.h:" + std::to_string(number) + ":";
    }
  }
  // Also the result when the header cannot be opened; no report contains this text, so the
  // caller's check fails.
  return "not found";
}

// The failure report's text and the source line it names.
std::pair<std::string, std::string> failure_of(const FailureCase& c) {
  const auto run = vorn::runner::testing::catch_with_capture(
      [&] { return block_coordinates(c.layout, c.rows, 64, 0); });
  EXPECT_FALSE(run.result.has_value());
  // The result is tested again because the expectation above does not stop the function, and
  // error() may only be read when there is no value.
  return {run.result ? std::string() : std::string(run.result.error().text()), run.captured};
}

TEST(BlockCoordinates, FailsAtTheFirstFailingOperation) {
  constexpr const char* kOverflow = "attempt to multiply with overflow";
  constexpr const char* kDivide = "attempt to divide by zero";
  // The overflow rows are the first whose product leaves 16 bits: 8192 * 8, 4096 * 16 and 2048 *
  // 32 are all 65536. The divide rows have no rows at all, or fewer than one block needs, as 31
  // for AmpB32x16.
  const FailureCase cases[] = {
      {BlockLayout::AmpA8, 8192, kOverflow, "checked_mul(rows, inner_micro_dimension)", 1},
      {BlockLayout::AmpA16, 4096, kOverflow, "checked_mul(rows, inner_micro_dimension)", 1},
      {BlockLayout::AmpA32, 2048, kOverflow, "checked_mul(rows, inner_micro_dimension)", 1},
      {BlockLayout::AmpA16, 0, kDivide, "checked_div(linear, panel_elements)", 1},
      {BlockLayout::AmpB8x16, 4, kDivide, "checked_div(panel, inner_groups)", 1},
      {BlockLayout::AmpB32x16, 31, kDivide, "checked_div(panel, inner_groups)", 1},
      {BlockLayout::AmpC16, 4096, kOverflow, "checked_mul(rows, 16)", 1},
      {BlockLayout::AmpC16F16, 0, kDivide, "checked_div(linear, panel_elements)", 3},
  };
  for (const FailureCase& c : cases) {
    const auto [message, report] = failure_of(c);
    EXPECT_EQ(message, c.message);
    EXPECT_NE(report.find(location_of(c.failing_step, c.occurrence)), std::string::npos) << report;
    EXPECT_NE(report.find(std::string(":\n") + c.message + "\n"), std::string::npos) << report;
  }
  // The largest row counts that still pass.
  EXPECT_EQ(block_coordinates(BlockLayout::AmpA8, 8191, 0, 65535).row, 8191 / 1 % 8191);
  // 4095 * 16 = 65520 still fits in 16 bits.
  EXPECT_NO_THROW(block_coordinates(BlockLayout::AmpC16, 4095, 0, 65535));
}

} // namespace
