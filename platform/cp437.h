// Code page 437, the PC character set, to and from Unicode and UTF-8: the sysop terminal and a
// caller whose terminal speaks UTF-8 see the same glyphs a PC showed. Pure functions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The PC glyph of each byte: the smileys, arrows and symbols of 01h-1Fh, the house of 7Fh, the
// letters, box drawing and blocks of 80h-FFh. Byte 0 shows as a space.
char32_t cp437Glyph(uint8_t c);

// The byte showing code point u, or '?' when code page 437 has no such character. Code points
// below 80h are themselves (controls stay controls); the glyphs of 01h-1Fh and 7Fh map back too.
uint8_t unicodeToCp437(char32_t u);

void appendUtf8(std::string& out, char32_t u);

// Every byte as its glyph, in UTF-8 (the local screen's cells).
void appendCp437AsUtf8(std::string& out, uint8_t c);
// Text for a terminal: bytes below 20h and 7Fh pass as the control codes they are, every other
// byte becomes its glyph in UTF-8.
std::string cp437TextToUtf8(std::string_view bytes);

enum class Utf8Result { kCharacter, kIncomplete };
// Decodes the character at the start of bytes into its code page 437 byte ('?' when it has none).
// kIncomplete (used 0) when bytes hold only the beginning of a sequence; a malformed sequence
// gives '?' and consumes its bad bytes, at least one.
Utf8Result utf8ToCp437(std::string_view bytes, uint8_t& out, size_t& used);
// A whole text; an unfinished sequence at its end gives '?'.
std::string utf8TextToCp437(std::string_view bytes);

}  // namespace platform
