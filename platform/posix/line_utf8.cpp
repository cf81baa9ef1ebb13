#include "platform/posix/line_utf8.h"

#include <array>

namespace platform {
namespace {

// Unicode of the upper half of code page 437.
constexpr char16_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr std::array<Utf8Bytes, 256> kOut = [] {
  std::array<Utf8Bytes, 256> t{};
  for (int b = 0; b < 256; ++b) {
    Utf8Bytes& u = t[b];
    if (b < 0x80) {
      u.length = 1;
      u.bytes[0] = static_cast<uint8_t>(b);
      continue;
    }
    const unsigned c = kUpperHalf[b - 0x80];
    if (c < 0x800) {
      u.length = 2;
      u.bytes[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
      u.bytes[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    } else {
      u.length = 3;
      u.bytes[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
      u.bytes[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      u.bytes[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    }
  }
  return t;
}();

// Typed characters back to code page 437; the table is small, a search is quick enough for
// the rate a caller types.
bool upperHalfOf(uint32_t codepoint, uint8_t& out) {
  for (int i = 0; i < 128; ++i) {
    if (kUpperHalf[i] == codepoint) {
      out = static_cast<uint8_t>(0x80 + i);
      return true;
    }
  }
  return false;
}

}  // namespace

Utf8Bytes cp437ToUtf8(uint8_t byte) { return kOut[byte]; }

bool utf8Feed(Utf8Decoder& d, uint8_t byte, uint8_t& out) {
  if (d.remaining > 0) {
    if ((byte & 0xC0) == 0x80) {
      d.codepoint = (d.codepoint << 6) | (byte & 0x3F);
      if (--d.remaining > 0) return false;
      // Overlong forms and surrogates are malformed, not characters.
      const uint32_t c = d.codepoint;
      const bool overlong = (d.length == 2 && c < 0x80) || (d.length == 3 && c < 0x800) ||
                            (d.length == 4 && c < 0x10000);
      if (overlong || (c >= 0xD800 && c <= 0xDFFF)) return false;
      return upperHalfOf(c, out);
    }
    d.remaining = 0;  // cut short: this byte starts afresh
  }
  if (byte < 0x80) {
    out = byte;
    return true;
  }
  if ((byte & 0xE0) == 0xC0) {
    d.codepoint = byte & 0x1F;
    d.remaining = 1;
  } else if ((byte & 0xF0) == 0xE0) {
    d.codepoint = byte & 0x0F;
    d.remaining = 2;
  } else if ((byte & 0xF8) == 0xF0) {
    d.codepoint = byte & 0x07;
    d.remaining = 3;
  }  // a stray continuation byte or F8h-FFh: nothing
  d.length = static_cast<uint8_t>(d.remaining + 1);
  return false;
}

}  // namespace platform
