/*
 * Registers a thousand empty GoogleTest tests, many.t0000 to many.t0999.
 */
#include "bench/compare/thousand_tests.h"

#include <gtest/gtest.h>

#define DECLARE_TRIVIAL(digits)                                                                    \
  TEST(many, t##digits) {}
VORN_COMPARE_THOUSAND(DECLARE_TRIVIAL)
