/*
 * Hashes a byte stream by mixing little-endian words into four state words kept between calls.
 * Bytes short of a full word wait in a tail that all the write methods share. Finishing mixes that
 * tail into a copy of the state, so writing can go on afterwards.
 */
#include "vorn/runner/engine/siphash.h"

#include <bit>

namespace vorn::runner {

namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() noexcept {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

} // namespace

void SipHasher13::compress(std::uint64_t word) noexcept {
  State state{v0_, v1_, v2_, v3_};
  state.v3 ^= word;
  state.round();
  state.v0 ^= word;
  v0_ = state.v0;
  v1_ = state.v1;
  v2_ = state.v2;
  v3_ = state.v3;
}

void SipHasher13::write_byte(std::uint8_t value) noexcept {
  // With two bytes pending, 0x41 is shifted by 16 and adds 0x410000; the OR relies on the tail
  // being zeroed after each full word.
  tail_ |= static_cast<std::uint64_t>(value) << (8 * tail_length_);
  ++total_length_;
  if (++tail_length_ == 8) {
    compress(tail_);
    tail_ = 0;
    tail_length_ = 0;
  }
}

void SipHasher13::write(std::string_view bytes) noexcept {
  std::size_t i = 0;
  // Fill the pending word first, then take whole words straight from the input.
  while (i < bytes.size() && tail_length_ != 0) {
    write_byte(static_cast<std::uint8_t>(bytes[i++]));
  }
  // If input remains here the tail is empty, so whole words can bypass it; i never exceeds the
  // size, so the subtraction cannot wrap.
  for (; bytes.size() - i >= 8; i += 8) {
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < 8; ++k) {
      // The inner cast stops a negative char from sign-extending over the higher bytes.
      word |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[i + k])) << (8 * k);
    }
    compress(word);
    total_length_ += 8;
  }
  while (i < bytes.size()) {
    write_byte(static_cast<std::uint8_t>(bytes[i++]));
  }
}

void SipHasher13::write_u64(std::uint64_t value) noexcept {
  for (int k = 0; k < 8; ++k) {
    write_byte(static_cast<std::uint8_t>(value >> (8 * k)));
  }
}

std::uint64_t SipHasher13::finish() const noexcept {
  State state{v0_, v1_, v2_, v3_};
  // At most seven bytes are pending, so the top byte is free for the length modulo 256: 300 bytes
  // give 44.
  const std::uint64_t last = tail_ | (total_length_ << 56);
  state.v3 ^= last;
  state.round();
  state.v0 ^= last;
  state.v2 ^= 0xff;
  state.round();
  state.round();
  state.round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

std::uint64_t siphash13(std::string_view bytes) noexcept {
  SipHasher13 hasher;
  hasher.write(bytes);
  return hasher.finish();
}

} // namespace vorn::runner
