#pragma once

#include <cstdint>
#include <source_location>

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

// The logical (row, column) of the element stored at `linear` in a blocked matrix with `rows`
// rows. `columns` is accepted by every layout and used by none. Arithmetic is checked: an
// overflow or a zero divisor raises a failure report at the failing operation.
Coordinate block_coordinates(BlockLayout layout, std::uint16_t rows, std::uint16_t columns,
                             std::uint16_t linear);

} // namespace vorn::blocked_data
