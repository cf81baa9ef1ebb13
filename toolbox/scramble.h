// Compile-time scrambling of fixed texts, matching Unscramble: character i is XORed with
// (r_i OR 80h), r_i the successive values 0..127 of a 32-bit linear congruential generator
// restarted at a fixed seed for every text. The generator is the scrambler's own, so restoring
// a text never disturbs the random numbers other parts of the program draw.
#pragma once
#include <cstddef>
#include <cstdint>

#include "toolbox/pstring.h"

namespace scramble {

constexpr uint32_t kSeed = 0x5A594E4Du;  // "ZYNM"
constexpr uint32_t next(uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return (state >> 16) & 0x7F;
}

// XORs count bytes in place with the stream; the same call scrambles a plain text and restores
// a scrambled one. Unscramble and scrambled() both go through here.
constexpr void applyStream(char* bytes, size_t count) {
  uint32_t state = kSeed;
  for (size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<char>(static_cast<uint8_t>(bytes[i]) ^ (next(state) | 0x80));
}

template <size_t N>
struct Scrambled {
  char bytes[N - 1] = {};
  Str str() const { return Str(bytes, N - 1); }
};

template <size_t N>
constexpr Scrambled<N> scrambled(const char (&plain)[N]) {
  Scrambled<N> out{};
  for (size_t i = 0; i + 1 < N; ++i) out.bytes[i] = plain[i];
  applyStream(out.bytes, N - 1);
  return out;
}

}  // namespace scramble

using scramble::scrambled;
