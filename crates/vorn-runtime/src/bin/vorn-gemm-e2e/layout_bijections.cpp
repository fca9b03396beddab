#include "crates/vorn-runtime/src/bin/vorn-gemm-e2e/layout_bijections.h"

#include "crates/vorn-runtime/src/blocked_data/checked_arithmetic.h"
#include "vorn/runner/capture/failure.h"
#include "vorn/runner/checks.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace vorn::gemm_e2e {

namespace {

// An ordered set of coordinates, ordered by row and then column. Pairs inside the matrix live in
// a bitmap indexed in that order; the rare pairs outside it are kept sorted apart. Both parts
// hold each pair once, so the set's size and its ascending visit are those of an ordered tree.
class CoordinateSet {
public:
  CoordinateSet(std::uint16_t rows, std::uint16_t columns)
      : rows_(rows), columns_(columns), words_((std::size_t{rows} * columns + 63) / 64, 0) {}

  void insert(Coordinate pair) {
    if (pair.row < rows_ && pair.column < columns_) {
      const std::size_t index = std::size_t{pair.row} * columns_ + pair.column;
      words_[index / 64] |= std::uint64_t{1} << (index % 64);
    } else {
      outside_.push_back(pair);
    }
  }

  std::uint64_t size() {
    normalize_outside();
    std::uint64_t count = outside_.size();
    for (const std::uint64_t word : words_) {
      count += static_cast<std::uint64_t>(std::popcount(word));
    }
    return count;
  }

  // True when every pair, visited in ascending order, lies inside the matrix. Pairs of the bitmap
  // are inside by construction, so the first pair outside is the first failing one.
  bool all_inside() {
    normalize_outside();
    return outside_.empty();
  }

private:
  void normalize_outside() {
    std::sort(outside_.begin(), outside_.end());
    outside_.erase(std::unique(outside_.begin(), outside_.end()), outside_.end());
  }

  std::uint16_t rows_;
  std::uint16_t columns_;
  std::vector<std::uint64_t> words_;
  std::vector<Coordinate> outside_;
};

using CaseSizes = std::array<std::uint64_t, kBijectionCases.size()>;

// The checks, with the mapping as a template argument so that the real one is inlined into the
// loop over each case.
template <class Mapping> CaseSizes check_bijections_with(Mapping&& mapping) {
  CaseSizes sizes{};
  for (std::size_t index = 0; index < kBijectionCases.size(); ++index) {
    const auto [layout, rows, columns] = kBijectionCases[index];
    const std::uint16_t elements = blocked_data::checked_mul(rows, columns);
    CoordinateSet coordinates(rows, columns);
    for (std::uint32_t linear = 0; linear < elements; ++linear) {
      coordinates.insert(mapping(layout, rows, columns, static_cast<std::uint16_t>(linear)));
    }
    const std::uint64_t size = coordinates.size();
    runner::check_eq(size, std::uint64_t{rows} * columns);
    if (!coordinates.all_inside()) {
      runner::raise_failure(
          "assertion failed: coordinates.iter().all(|&(row, column)| { row < rows && column < "
          "columns })");
    }
    sizes[index] = size;
  }
  return sizes;
}

} // namespace

CaseSizes check_layout_bijections(CoordinateMapping mapping) {
  return check_bijections_with(mapping);
}

void amp_block_layouts_are_bijections() {
  check_bijections_with(
      [](BlockLayout layout, std::uint16_t rows, std::uint16_t columns, std::uint16_t linear) {
        return blocked_data::block_coordinates(layout, rows, columns, linear);
      });
}

} // namespace vorn::gemm_e2e
