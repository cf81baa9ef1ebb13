/*
 * Checks the code page 437 converters in both directions. Single bytes become Unicode glyphs and
 * UTF-8. UTF-8 goes back to bytes through an incremental decoder that reports how many bytes it
 * consumed. Whole-string conversions pass escape sequences and line ends through unchanged. The
 * decoder cases pin down which malformed or unmappable inputs give a '?' and how many bytes each
 * one swallows.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

TEST(Cp437Test, EveryByteRoundTripsThroughUtf8) {
  std::set<char32_t> glyphs;
  // Byte 0 is left out of the loop because its glyph is a space, which is checked separately
  // below. 255 distinct glyphs for bytes 1 to 255 means the mapping is one to one, so every byte
  // can round trip.
  for (int c = 1; c < 256; ++c) {
    auto byte = static_cast<uint8_t>(c);
    glyphs.insert(cp437Glyph(byte));
    std::string utf8;
    appendCp437AsUtf8(utf8, byte);
    uint8_t back = 0;
    size_t used = 0;
    // kCharacter together with used equal to the whole encoding means the decoder took exactly one
    // character.
    ASSERT_EQ(utf8ToCp437(utf8, back, used), Utf8Result::kCharacter) << c;
    EXPECT_EQ(used, utf8.size()) << c;
    EXPECT_EQ(back, byte) << c;
  }
  EXPECT_EQ(glyphs.size(), 255u);  // no two bytes share a glyph
  EXPECT_EQ(cp437Glyph(0), U' ');
}

TEST(Cp437Test, KnownGlyphs) {
  struct Case {
    uint8_t byte;
    const char* utf8;
  } cases[] = {
      {0x01, "☺"}, {0x10, "►"}, {0x1B, "←"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x9E, "₧"},
      {0xB0, "░"}, {0xB3, "│"}, {0xC9, "╔"}, {0xCD, "═"}, {0xDB, "█"}, {0xDF, "▀"},
      {0xE1, "ß"}, {0xE6, "µ"}, {0xF9, "∙"}, {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    std::string out;
    appendCp437AsUtf8(out, c.byte);
    EXPECT_EQ(out, c.utf8) << int(c.byte);
  }
}

TEST(Cp437Test, TextKeepsControlCodes) {
  // ESC, '[', the digits, CR and LF are below 0x80 and pass through unchanged; only the
  // box-drawing bytes become multi-byte UTF-8.
  EXPECT_EQ(cp437TextToUtf8("\x1b[1;33m\xC9\xCD\xBB\r\n"), "\x1b[1;33m╔═╗\r\n");
  EXPECT_EQ(utf8TextToCp437("\x1b[A╔═╗ é"), "\x1b[A\xC9\xCD\xBB \x82");
}

TEST(Cp437Test, DecoderCases) {
  struct Case {
    const char* bytes;
    Utf8Result result;
    uint8_t out;
    size_t used;
  } cases[] = {
      {"A", Utf8Result::kCharacter, 'A', 1},
      {"\xE2\x95", Utf8Result::kIncomplete, 0, 0},      // the start of "╔"
      {"\xF0\x9F\x98", Utf8Result::kIncomplete, 0, 0},  // the start of an emoji
      {"\xE2\x82\xAC", Utf8Result::kCharacter, '?', 3},  // euro sign: not in the code page
      {"\xF0\x9F\x98\x80", Utf8Result::kCharacter, '?', 4},
      {"\xFF", Utf8Result::kCharacter, '?', 1},
      {"\x80", Utf8Result::kCharacter, '?', 1},          // a stray continuation byte
      {"\xC0\x80", Utf8Result::kCharacter, '?', 1},      // overlong NUL
      {"\xE0\x80\x80", Utf8Result::kCharacter, '?', 1},  // overlong
      {"\xED\xA0\x80", Utf8Result::kCharacter, '?', 1},  // a surrogate
      {"\xE2\x41", Utf8Result::kCharacter, '?', 1},      // "A" starts the next character
      {"\xCE\xB2", Utf8Result::kCharacter, 0xE1, 2},     // Greek beta typed for the sharp s
  };
  for (const Case& c : cases) {
    uint8_t out = 0;
    // used starts at 99 so a decoder that leaves it untouched is caught; the kIncomplete cases
    // must set it to 0.
    size_t used = 99;
    EXPECT_EQ(utf8ToCp437(c.bytes, out, used), c.result) << c.bytes;
    EXPECT_EQ(used, c.used) << c.bytes;
    // out is only checked for complete characters, since an incomplete one has produced nothing
    // yet.
    if (c.result == Utf8Result::kCharacter) {
      EXPECT_EQ(out, c.out) << c.bytes;
    }
  }
  // A truncated character at the end of a whole string becomes a single '?'. The incremental
  // decoder instead reports kIncomplete for the same bytes and waits for more.
  EXPECT_EQ(utf8TextToCp437("ok\xE2\x95"), "ok?");
  EXPECT_EQ(unicodeToCp437(U'\u263A'), 0x01);
  EXPECT_EQ(unicodeToCp437(U'\u4E2D'), '?');
}

}  // namespace
}  // namespace platform
