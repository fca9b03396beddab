/*
 * Registers a thousand empty doctest cases; this macro must precede the header to emit main.
 */
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "bench/compare/thousand_tests.h"

#include <doctest/doctest.h>

#define DECLARE_TRIVIAL(digits)                                                                    \
  TEST_CASE("many::t" #digits) {}
VORN_COMPARE_THOUSAND(DECLARE_TRIVIAL)
