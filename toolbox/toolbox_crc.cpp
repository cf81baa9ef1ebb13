// CRC-32 over the reflected polynomial EDB88320h, without initial value or final inversion.
#include <array>
#include <cstdint>

#include "toolbox/toolbox.h"

namespace {
constexpr std::array<uint32_t, 256> buildCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // Each entry is the byte shifted right eight times, XORing in the reflected polynomial
    // whenever a 1 bit drops out.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = buildCrcTable();
static_assert(kCrcTable[1] == 0x77073096u);
}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* buffer, uint16_t count) {
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  // There is no starting value or final inversion here; chaining buffers means passing the
  // previous result back in as crc.
  for (uint16_t i = 0; i < count; ++i) crc = kCrcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}
