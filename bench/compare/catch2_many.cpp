/*
 * Registers a thousand empty Catch2 tests, many::t0000 to many::t0999, with Catch2's own main.
 */
#define CATCH_CONFIG_MAIN
#include "bench/compare/thousand_tests.h"

#include <catch2/catch.hpp>

#define DECLARE_TRIVIAL(digits)                                                                    \
  TEST_CASE("many::t" #digits) {}
VORN_COMPARE_THOUSAND(DECLARE_TRIVIAL)
