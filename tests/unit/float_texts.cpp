// Writes the check texts of many floating-point values, one a line: `d BITS TEXT` for a double and
// `f BITS TEXT` for a float, BITS in hex. check_float_texts.py reads each text back with Python's
// own parser and compares the bits.
#include "vorn/runner/internal/value_text.h"

#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace {

template <class Value> void write_line(char kind, Value value) {
  using Bits = std::conditional_t<sizeof(Value) == 8, std::uint64_t, std::uint32_t>;
  const auto bits = static_cast<std::uint64_t>(std::bit_cast<Bits>(value));
  std::printf("%c %" PRIx64 " %s\n", kind, bits, vorn::internal::floating_text(value).c_str());
}

template <class Value> void write_samples(char kind) {
  using Limits = std::numeric_limits<Value>;
  const Value fixed[] = {
      Value(0),           -Value(0),          Value(0.1),           Value(1) / 3,
      Value(1e23),        Value(100),         Value(123456789),     Limits::min(),
      Limits::max(),      Limits::lowest(),   Limits::denorm_min(), Limits::epsilon(),
      Limits::infinity(), -Limits::infinity()};
  for (const Value value : fixed) {
    write_line(kind, value);
  }
  // Bit patterns from a fixed generator, so that every run writes the same lines.
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  for (int count = 0; count < 5000; ++count) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    using Bits = std::conditional_t<sizeof(Value) == 8, std::uint64_t, std::uint32_t>;
    const auto value = std::bit_cast<Value>(static_cast<Bits>(state >> (64 - 8 * sizeof(Value))));
    if (value == value) { // NaN payloads are all written as nan
      write_line(kind, value);
    }
  }
}

} // namespace

int main() {
  write_samples<double>('d');
  write_samples<float>('f');
  std::printf("nan %s %s\n",
              vorn::internal::floating_text(std::numeric_limits<double>::quiet_NaN()).c_str(),
              vorn::internal::floating_text(std::numeric_limits<float>::quiet_NaN()).c_str());
}
