#pragma once

#include <cstdint>

#include "crates/vorn-runtime/src/blocked_data/checked_arithmetic.h"

namespace vorn::blocked_data {

// The blocked storage layouts of accelerator operands, in three families A, B and C.
enum class BlockLayout : std::uint8_t {
  AmpA8 = 0,
  AmpA16 = 1,
  AmpA32 = 2,
  AmpB8x16 = 3,
  AmpB16x16 = 4,
  AmpB32x16 = 5,
  AmpC16 = 6,
  AmpC16F16 = 7,
};

// A logical position in a matrix, row first.
struct Coordinate {
  std::uint16_t row;
  std::uint16_t column;

  friend constexpr bool operator==(const Coordinate&, const Coordinate&) = default;
  friend constexpr auto operator<=>(const Coordinate&, const Coordinate&) = default;
};

namespace detail {

// Maps a physical pair index inside a 16-column group to its logical pair index.
inline std::uint16_t logical_pair_of(std::uint16_t physical_pair) {
  return checked_add(checked_mul(checked_rem(physical_pair, 2), 4), checked_div(physical_pair, 2));
}

inline Coordinate panel_family_a(std::uint16_t inner_micro_dimension, std::uint16_t rows,
                                 std::uint16_t linear) {
  const std::uint16_t panel_elements = checked_mul(rows, inner_micro_dimension);
  const std::uint16_t panel = checked_div(linear, panel_elements);
  const std::uint16_t panel_offset = checked_rem(linear, panel_elements);
  return {checked_div(panel_offset, inner_micro_dimension),
          checked_add(checked_mul(panel, inner_micro_dimension),
                      checked_rem(panel_offset, inner_micro_dimension))};
}

inline Coordinate block_family_b(std::uint16_t inner_micro_dimension, std::uint16_t rows,
                                 std::uint16_t linear) {
  const std::uint16_t panel_elements = checked_mul(inner_micro_dimension, 16);
  const std::uint16_t panel = checked_div(linear, panel_elements);
  const std::uint16_t panel_offset = checked_rem(linear, panel_elements);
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

inline Coordinate interleaved_family_c(std::uint16_t rows, std::uint16_t linear) {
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

} // namespace detail

// The logical (row, column) of the element stored at `linear` in a blocked matrix with `rows`
// rows. `columns` is accepted by every layout and used by none. Arithmetic is checked: an
// overflow or a zero divisor raises a failure report at the failing operation.
// Inline, so that a caller that loops over one layout gets the layout's arithmetic alone.
inline Coordinate block_coordinates(BlockLayout layout, std::uint16_t rows,
                                    std::uint16_t /*columns*/, std::uint16_t linear) {
  switch (layout) {
  case BlockLayout::AmpA8:
    return detail::panel_family_a(8, rows, linear);
  case BlockLayout::AmpA16:
    return detail::panel_family_a(16, rows, linear);
  case BlockLayout::AmpA32:
    return detail::panel_family_a(32, rows, linear);
  case BlockLayout::AmpB8x16:
    return detail::block_family_b(8, rows, linear);
  case BlockLayout::AmpB16x16:
    return detail::block_family_b(16, rows, linear);
  case BlockLayout::AmpB32x16:
    return detail::block_family_b(32, rows, linear);
  case BlockLayout::AmpC16:
  case BlockLayout::AmpC16F16:
    break;
  }
  return detail::interleaved_family_c(rows, linear);
}

} // namespace vorn::blocked_data
