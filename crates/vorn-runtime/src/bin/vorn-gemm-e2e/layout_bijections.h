#pragma once

#include "crates/vorn-runtime/src/blocked_data/block_layout.h"

#include <array>
#include <cstdint>

namespace vorn::gemm_e2e {

using blocked_data::BlockLayout;
using blocked_data::Coordinate;

// One matrix size per layout: (layout, rows, columns).
struct BijectionCase {
  BlockLayout layout;
  std::uint16_t rows;
  std::uint16_t columns;
};

inline constexpr std::array<BijectionCase, 8> kBijectionCases{{
    {BlockLayout::AmpA8, 128, 32},
    {BlockLayout::AmpA16, 128, 32},
    {BlockLayout::AmpA32, 128, 64},
    {BlockLayout::AmpB8x16, 32, 64},
    {BlockLayout::AmpB16x16, 32, 64},
    {BlockLayout::AmpB32x16, 64, 64},
    {BlockLayout::AmpC16, 128, 64},
    {BlockLayout::AmpC16F16, 128, 64},
}};

// A mapping from linear index to coordinate, shaped like block_coordinates.
using CoordinateMapping = Coordinate (*)(BlockLayout, std::uint16_t, std::uint16_t, std::uint16_t);

// Checks that `mapping` is a bijection onto the matrix for every case, in order, stopping with a
// failure report at the first failed check. Returns the size of each case's coordinate set.
std::array<std::uint64_t, kBijectionCases.size()>
check_layout_bijections(CoordinateMapping mapping);

// The registered test: block_coordinates is a bijection for every case.
void amp_block_layouts_are_bijections();

} // namespace vorn::gemm_e2e
