/*
 * Runs the shared cases as one GoogleTest test, which ends at the first failed ASSERT; repeated
 * coordinates shrink the set's size.
 */
#include "bench/compare/bijection_cases.h"

#include <gtest/gtest.h>

using namespace vorn::compare;

TEST(Layouts, AmpBlockLayoutsAreBijections) {
  for (const BijectionCase& bijection_case : kCases) {
    const CoordinateTree coordinates = collect_coordinates(bijection_case);
    ASSERT_EQ(coordinates.size(), std::size_t{bijection_case.rows} * bijection_case.columns);
    ASSERT_TRUE(all_inside(coordinates, bijection_case));
  }
}
