// Compiled, not run: with no case defined, every form of check_that and the matchers compiles
// cleanly; with one REJECT_* case defined, the use must fail with the message CTest expects.
#include "vorn/runner/matchers.h"

#include <string>
#include <vector>

using namespace vorn::runner;

namespace {

struct IsEven {
  bool matches(int value) const { return value % 2 == 0; }
  std::string describe() const { return "is even"; }
};

[[maybe_unused]] void every_form() {
  const std::vector<int> numbers{2, 4};
  check_that("text", all_of(starts_with("te"), ends_with("xt"), not_(contains("q"))));
  expect_that(numbers, any_of(elements_are(2, 4), unordered_elements_are(4, 2)), "message");
  check_that(numbers, all_of(each(IsEven{}), size_is(2), not_(is_empty())));
  expect_that(0.5f, any_of(near_ulps(0.5f, 1), near_relative(0.5, 1e-6)));
  check_that(3, satisfies([](int value) { return value > 2; }, "is more than 2"));
}

#if defined(REJECT_NOT_A_MATCHER)
[[maybe_unused]] void not_a_matcher() {
  check_that(1, 42);
}
#elif defined(REJECT_MATCHER_OF_ANOTHER_TYPE)
[[maybe_unused]] void another_type() {
  check_that(std::string("2"), IsEven{});
}
#elif defined(REJECT_CONTAINS_IN_A_NUMBER)
[[maybe_unused]] void contains_in_a_number() {
  check_that(12, contains(1));
}
#elif defined(REJECT_EACH_OF_A_NUMBER)
[[maybe_unused]] void each_of_a_number() {
  expect_that(2, each(IsEven{}));
}
#endif

} // namespace
