#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorn::runner {

// SipHash-1-3 with both keys zero, fed incrementally: one compression round per 8-byte word and
// three finalization rounds. Feeding the same bytes in any split gives the same value.
class SipHasher13 {
public:
  void write(std::string_view bytes) noexcept;
  // Eight bytes, least significant first.
  void write_u64(std::uint64_t value) noexcept;
  void write_byte(std::uint8_t value) noexcept;
  // The hash of everything written so far; the hasher itself is left unchanged.
  std::uint64_t finish() const noexcept;

private:
  void compress(std::uint64_t word) noexcept;

  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;      // pending bytes of the current word, least significant first
  std::size_t tail_length_ = 0; // 0 to 7
  std::uint64_t total_length_ = 0;
};

// The hash of one byte string.
std::uint64_t siphash13(std::string_view bytes) noexcept;

} // namespace vorn::runner
