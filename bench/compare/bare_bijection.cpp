// The bijection check with nothing around it: the least work any runner can do for the job.
// Exits 0 when all eight cases are bijections, 1 at the first case that is not.
#include "bench/compare/bijection_cases.h"

#include <cstdint>
#include <cstring>

namespace {

using namespace vorn::compare;

// The largest case has 8192 elements; one bit per element of the matrix.
constexpr std::size_t kMaxElements = 8192;

bool is_bijection(const BijectionCase& bijection_case) {
  const auto [layout, rows, columns] = bijection_case;
  const std::uint32_t elements = std::uint32_t{rows} * columns;
  if (elements > kMaxElements) {
    return false;
  }
  std::uint64_t seen[kMaxElements / 64];
  std::memset(seen, 0, sizeof seen);
  std::uint64_t duplicates = 0;
  for (std::uint32_t linear = 0; linear < elements; ++linear) {
    const auto [row, column] = vorn::blocked_data::block_coordinates(
        layout, rows, columns, static_cast<std::uint16_t>(linear));
    if (row >= rows || column >= columns) {
      return false;
    }
    const std::uint32_t index = std::uint32_t{row} * columns + column;
    const std::uint64_t bit = std::uint64_t{1} << (index % 64);
    duplicates |= seen[index / 64] & bit;
    seen[index / 64] |= bit;
  }
  // `elements` distinct coordinates, all inside a matrix of `elements` cells: a bijection.
  return duplicates == 0;
}

} // namespace

int main() {
  for (const BijectionCase& bijection_case : kCases) {
    if (!is_bijection(bijection_case)) {
      return 1;
    }
  }
  return 0;
}
