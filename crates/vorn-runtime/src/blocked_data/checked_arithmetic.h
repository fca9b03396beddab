/*
 * Provides 16-bit unsigned operations that report a failure instead of giving a wrong result. The
 * four functions are independent and hold no state: sums and products are computed in 32 bits and
 * range-checked before narrowing, while divisors are tested before use.
 */
#pragma once

#include "vorn/runner/failure.h"

#include <cstdint>

namespace vorn::blocked_data {

// Checked unsigned 16-bit arithmetic: an overflow or a zero divisor raises a failure report with
// a fixed message at the caller's location, never a wrapped value.

inline std::uint16_t checked_mul(std::uint16_t a, std::uint16_t b,
                                 runner::SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  // Widening one operand makes the product unsigned 32-bit. Plain 16-bit operands would promote to
  // int, where 65535 * 65535 = 4,294,836,225 overflows.
  const std::uint32_t product = std::uint32_t{a} * b;
  if (product > UINT16_MAX) [[unlikely]] {
    runner::raise_failure("attempt to multiply with overflow", location);
  }
  return static_cast<std::uint16_t>(product);
}

inline std::uint16_t checked_add(std::uint16_t a, std::uint16_t b,
                                 runner::SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  const std::uint32_t sum = std::uint32_t{a} + b;
  if (sum > UINT16_MAX) [[unlikely]] {
    runner::raise_failure("attempt to add with overflow", location);
  }
  return static_cast<std::uint16_t>(sum);
}

inline std::uint16_t checked_div(std::uint16_t a, std::uint16_t b,
                                 runner::SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  // The test must come before the division, which is undefined for zero. No range check is needed,
  // as a quotient never exceeds `a`.
  if (b == 0) [[unlikely]] {
    runner::raise_failure("attempt to divide by zero", location);
  }
  return static_cast<std::uint16_t>(a / b);
}

inline std::uint16_t checked_rem(std::uint16_t a, std::uint16_t b,
                                 runner::SourcePosition location = VORN_INTERNAL_CALL_SITE) {
  if (b == 0) [[unlikely]] {
    runner::raise_failure("attempt to calculate the remainder with a divisor of zero", location);
  }
  return static_cast<std::uint16_t>(a % b);
}

} // namespace vorn::blocked_data
