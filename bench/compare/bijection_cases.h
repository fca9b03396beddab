#pragma once

#include "crates/vorn-runtime/src/bin/vorn-gemm-e2e/layout_bijections.h"
#include "crates/vorn-runtime/src/blocked_data/block_layout.h"

#include <array>
#include <cstdint>
#include <set>
#include <utility>

namespace vorn::compare {

using blocked_data::BlockLayout;

// The eight cases of the self-test, from the self-test itself.
using gemm_e2e::BijectionCase;
inline constexpr const auto& kCases = gemm_e2e::kBijectionCases;

using CoordinateTree = std::set<std::pair<std::uint16_t, std::uint16_t>>;

// The body as a user of a general-purpose framework writes it: every coordinate of the case into
// an ordered tree of pairs, then the framework's own checks on its size and contents.
inline CoordinateTree collect_coordinates(const BijectionCase& bijection_case) {
  const auto [layout, rows, columns] = bijection_case;
  CoordinateTree coordinates;
  for (std::uint32_t linear = 0; linear < std::uint32_t{rows} * columns; ++linear) {
    const auto [row, column] =
        blocked_data::block_coordinates(layout, rows, columns, static_cast<std::uint16_t>(linear));
    coordinates.insert({row, column});
  }
  return coordinates;
}

inline bool all_inside(const CoordinateTree& coordinates, const BijectionCase& bijection_case) {
  for (const auto& [row, column] : coordinates) {
    if (row >= bijection_case.rows || column >= bijection_case.columns) {
      return false;
    }
  }
  return true;
}

} // namespace vorn::compare
