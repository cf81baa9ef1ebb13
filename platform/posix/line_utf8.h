// The `:utf8` form of the line: a caller whose terminal speaks UTF-8 gets code page 437 drawn
// as the same glyphs, and what it types comes back as code page 437 where the character exists.
#pragma once
#include <cstdint>

namespace platform {

struct Utf8Bytes {
  uint8_t length = 0;
  uint8_t bytes[3] = {};
};

// Bytes below 80h are control codes and ASCII and go out as they are; the upper half becomes
// the UTF-8 form of its glyph (at most three bytes, never FFh).
Utf8Bytes cp437ToUtf8(uint8_t byte);

struct Utf8Decoder {
  uint32_t codepoint = 0;
  uint8_t remaining = 0;  // continuation bytes still expected
  uint8_t length = 0;     // length of the sequence being read
};

// Takes one byte from the caller; true with `out` set when it completes a character that code
// page 437 has. ASCII passes; malformed sequences and characters outside code page 437 give
// nothing. Only the upper half is produced from a multi-byte character: the glyphs of 01h-1Fh
// share their codes with control keys here.
bool utf8Feed(Utf8Decoder& d, uint8_t byte, uint8_t& out);

}  // namespace platform
