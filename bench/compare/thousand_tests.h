#pragma once

// Expands DECLARE(digits) for the digit strings 0000 ... 0999, one trivial test each, so every
// framework gets the same 1,000 tests under the same names. Laid out by hand: the formatter
// would reflow the expansions as if they were one expression.
// clang-format off
#define VORN_COMPARE_TENS(DECLARE, p)                                                              \
  DECLARE(p##0) DECLARE(p##1) DECLARE(p##2) DECLARE(p##3) DECLARE(p##4)                            \
  DECLARE(p##5) DECLARE(p##6) DECLARE(p##7) DECLARE(p##8) DECLARE(p##9)
#define VORN_COMPARE_HUNDREDS(DECLARE, p)                                                          \
  VORN_COMPARE_TENS(DECLARE, p##0) VORN_COMPARE_TENS(DECLARE, p##1)                                \
  VORN_COMPARE_TENS(DECLARE, p##2) VORN_COMPARE_TENS(DECLARE, p##3)                                \
  VORN_COMPARE_TENS(DECLARE, p##4) VORN_COMPARE_TENS(DECLARE, p##5)                                \
  VORN_COMPARE_TENS(DECLARE, p##6) VORN_COMPARE_TENS(DECLARE, p##7)                                \
  VORN_COMPARE_TENS(DECLARE, p##8) VORN_COMPARE_TENS(DECLARE, p##9)
#define VORN_COMPARE_THOUSAND(DECLARE)                                                             \
  VORN_COMPARE_HUNDREDS(DECLARE, 00) VORN_COMPARE_HUNDREDS(DECLARE, 01)                            \
  VORN_COMPARE_HUNDREDS(DECLARE, 02) VORN_COMPARE_HUNDREDS(DECLARE, 03)                            \
  VORN_COMPARE_HUNDREDS(DECLARE, 04) VORN_COMPARE_HUNDREDS(DECLARE, 05)                            \
  VORN_COMPARE_HUNDREDS(DECLARE, 06) VORN_COMPARE_HUNDREDS(DECLARE, 07)                            \
  VORN_COMPARE_HUNDREDS(DECLARE, 08) VORN_COMPARE_HUNDREDS(DECLARE, 09)
// clang-format on
