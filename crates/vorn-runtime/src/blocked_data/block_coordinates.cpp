/*
 * Turns the linear index of a stored element into its logical row and column. block_coordinates
 * picks a family function by layout and, for families A and B, passes the inner dimension that
 * tells the family's members apart. Each family function splits the index into a panel number and
 * an offset, then splits the offset again; B and C also reorder column pairs through
 * logical_pair_of. Nothing is kept between calls.
 */
#include "crates/vorn-runtime/src/blocked_data/block_layout.h"

#include "runner/capture/checked_arithmetic.h"

namespace vorn::blocked_data {

namespace {

using runner::checked_add;
using runner::checked_div;
using runner::checked_mul;
using runner::checked_rem;

// Maps a physical pair index inside a 16-column group to its logical pair index.
std::uint16_t logical_pair_of(std::uint16_t physical_pair) {
  // Pairs 0 to 7 become 0, 4, 1, 5, 2, 6, 3, 7. The mapping is one-to-one only in that range: 8
  // would give 4 again, as 1 does.
  return checked_add(checked_mul(checked_rem(physical_pair, 2), 4), checked_div(physical_pair, 2));
}

// A panel spans all rows and is stored row by row. With inner dimension 8 and 128 rows, index 1037
// is panel 1, offset 13, which gives row 1, column 8 + 5 = 13.
Coordinate panel_family_a(std::uint16_t inner_micro_dimension, std::uint16_t rows,
                          std::uint16_t linear) {
  const std::uint16_t panel_elements = checked_mul(rows, inner_micro_dimension);
  const std::uint16_t panel = checked_div(linear, panel_elements);
  const std::uint16_t panel_offset = checked_rem(linear, panel_elements);
  return {checked_div(panel_offset, inner_micro_dimension),
          checked_add(checked_mul(panel, inner_micro_dimension),
                      checked_rem(panel_offset, inner_micro_dimension))};
}

// A panel is a block of inner-dimension rows by 16 columns, stored column by column; blocks go
// down the rows before the next 16 columns start. With dimension 8 and 32 rows, index 668 is panel
// 5, offset 28: row 8 + 4 = 12, load channel 3, column 16 + 9 = 25.
Coordinate block_family_b(std::uint16_t inner_micro_dimension, std::uint16_t rows,
                          std::uint16_t linear) {
  const std::uint16_t panel_elements = checked_mul(inner_micro_dimension, 16);
  const std::uint16_t panel = checked_div(linear, panel_elements);
  const std::uint16_t panel_offset = checked_rem(linear, panel_elements);
  // Fewer rows than the inner dimension give 0 here, which is then the divisor of the next two
  // steps.
  const std::uint16_t inner_groups = checked_div(rows, inner_micro_dimension);
  const std::uint16_t column_group = checked_div(panel, inner_groups);
  const std::uint16_t inner_group = checked_rem(panel, inner_groups);
  const std::uint16_t load_channel = checked_div(panel_offset, inner_micro_dimension);
  const std::uint16_t inner_in_group = checked_rem(panel_offset, inner_micro_dimension);
  const std::uint16_t load_pair = checked_div(load_channel, 2);
  const std::uint16_t logical_pair = logical_pair_of(load_pair);
  const std::uint16_t column_in_group =
      checked_add(checked_mul(logical_pair, 2), checked_rem(load_channel, 2));
  return {checked_add(checked_mul(inner_group, inner_micro_dimension), inner_in_group),
          checked_add(checked_mul(column_group, 16), column_in_group)};
}

// Rows of 16 are stored in turn, with their column pairs reordered. With 128 rows, index 2069 is
// panel 1, offset 21: row 1, physical column 5, logical pair 1, column 16 + 2 + 1 = 19.
Coordinate interleaved_family_c(std::uint16_t rows, std::uint16_t linear) {
  const std::uint16_t panel_elements = checked_mul(rows, 16);
  const std::uint16_t panel = checked_div(linear, panel_elements);
  const std::uint16_t panel_offset = checked_rem(linear, panel_elements);
  const std::uint16_t physical_column = checked_rem(panel_offset, 16);
  const std::uint16_t physical_pair = checked_div(physical_column, 2);
  const std::uint16_t logical_pair = logical_pair_of(physical_pair);
  return {checked_div(panel_offset, 16),
          checked_add(checked_add(checked_mul(panel, 16), checked_mul(logical_pair, 2)),
                      checked_rem(physical_column, 2))};
}

} // namespace

Coordinate block_coordinates(BlockLayout layout, std::uint16_t rows, std::uint16_t /*columns*/,
                             std::uint16_t linear) {
  switch (layout) {
  case BlockLayout::AmpA8:
    return panel_family_a(8, rows, linear);
  case BlockLayout::AmpA16:
    return panel_family_a(16, rows, linear);
  case BlockLayout::AmpA32:
    return panel_family_a(32, rows, linear);
  case BlockLayout::AmpB8x16:
    return block_family_b(8, rows, linear);
  case BlockLayout::AmpB16x16:
    return block_family_b(16, rows, linear);
  case BlockLayout::AmpB32x16:
    return block_family_b(32, rows, linear);
  case BlockLayout::AmpC16:
  case BlockLayout::AmpC16F16:
    break;
  }
  // Both C layouts share this mapping, and a value outside the enumerators would end up here too.
  return interleaved_family_c(rows, linear);
}

} // namespace vorn::blocked_data
