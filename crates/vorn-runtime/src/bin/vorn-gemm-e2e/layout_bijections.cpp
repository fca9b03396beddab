#include "crates/vorn-runtime/src/bin/vorn-gemm-e2e/layout_bijections.h"

#include "crates/vorn-runtime/src/blocked_data/checked_arithmetic.h"
#include "vorn/runner/checks.h"
#include "vorn/runner/failure.h"

#include <algorithm>
#include <bit>
#include <utility>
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

// Checks one case with `mapping` and gives the size of its coordinate set. The mapping is a
// template argument so that the real one is inlined into the loop.
template <class Mapping>
std::uint64_t check_bijection(const BijectionCase& bijection_case, Mapping&& mapping) {
  const auto [layout, rows, columns] = bijection_case;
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
  return size;
}

// The real mapping for one case, inlined whole so that the case's layout and size, known when it
// is compiled, fold into it: no dispatch on the layout, no division by a size.
template <std::size_t Index>
[[gnu::flatten]] Coordinate case_block_coordinates(std::uint16_t linear) {
  constexpr BijectionCase known = kBijectionCases[Index];
  return blocked_data::block_coordinates(known.layout, known.rows, known.columns, linear);
}

// The real mapping, case by case in order.
template <std::size_t... Index> void check_block_coordinates(std::index_sequence<Index...>) {
  (check_bijection(kBijectionCases[Index],
                   [](BlockLayout, std::uint16_t, std::uint16_t, std::uint16_t linear) {
                     return case_block_coordinates<Index>(linear);
                   }),
   ...);
}

} // namespace

CaseSizes check_layout_bijections(CoordinateMapping mapping) {
  CaseSizes sizes{};
  for (std::size_t index = 0; index < kBijectionCases.size(); ++index) {
    sizes[index] = check_bijection(kBijectionCases[index], mapping);
  }
  return sizes;
}

void amp_block_layouts_are_bijections() {
  check_block_coordinates(std::make_index_sequence<kBijectionCases.size()>());
}

} // namespace vorn::gemm_e2e
