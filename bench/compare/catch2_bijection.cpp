/*
 * Runs the shared cases as one Catch2 test: the set drops repeated coordinates, so full size with
 * all inside proves a bijection.
 */
#define CATCH_CONFIG_MAIN
#include "bench/compare/bijection_cases.h"

#include <catch2/catch.hpp>

using namespace vorn::compare;

TEST_CASE("tests::amp_block_layouts_are_bijections") {
  for (const BijectionCase& bijection_case : kCases) {
    const CoordinateTree coordinates = collect_coordinates(bijection_case);
    REQUIRE(coordinates.size() == std::size_t{bijection_case.rows} * bijection_case.columns);
    REQUIRE(all_inside(coordinates, bijection_case));
  }
}
