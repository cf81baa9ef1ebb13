#include "platform/posix/line_utf8.h"

#include <array>
#include <string>

#include "platform/cp437.h"

namespace platform {
namespace {

const std::array<Utf8Bytes, 256> kOut = [] {
  std::array<Utf8Bytes, 256> t{};
  for (int b = 0; b < 256; ++b) {
    std::string s;
    if (b < 0x80)
      s += static_cast<char>(b);
    else
      appendUtf8(s, cp437Glyph(static_cast<uint8_t>(b)));
    Utf8Bytes& u = t[b];
    for (char c : s)
      if (u.length < sizeof u.bytes) u.bytes[u.length++] = static_cast<uint8_t>(c);
  }
  return t;
}();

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
      if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
      const uint8_t b = unicodeToCp437(c);
      if (b < 0x80) return false;  // not in code page 437, or a glyph whose code is a control key
      out = b;
      return true;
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
