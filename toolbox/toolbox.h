// The text toolbox: counted-string operations, numbers, clock and disk queries, direct writes
// into the colour text memory, the cursor, scrambled texts and CRC-32.
#pragma once
#include <cstdint>

#include "toolbox/pstring.h"

// ---- Text operations ----
Str ReplaceCode(const Str& text, const Str& code, const Str& value);
Str ReplaceAll(const Str& text, const Str& pattern, const Str& value);
uint16_t CountOccurrences(const Str& text, const Str& pattern);
Str UpperCase(const Str& text);
Str ApplyCaseStyle(const Str& text, char style);
Str AlignLeft(const Str& text, uint8_t width);
Str AlignCenter(const Str& text, uint16_t width);
Str AlignRight(const Str& text, uint16_t width);
Str PadVisible(const Str& text, uint8_t width);
Str NthWord(const Str& text, int n);
Str NumberToText(int32_t number);
// Decimal, or hexadecimal after "$"; a text that is not a number gives 0.
int32_t TextToNumber(const Str& text);
// Checked form: false (value untouched) when the text is not a number.
bool TextToNumberChecked(const Str& text, int32_t& value);
Str TwoDigits(uint16_t number);
Str TwoDigitText(const Str& digits);
Str FlagPicture(uint8_t flags);
bool FlagsInclude(uint8_t a, uint8_t b);
Str NormaliseDirectory(const Str& text);
Str ExpandCursorForward(const Str& text);
Str Unscramble(const Str& text);
// Text that other callers or other programs wrote, made inert for a terminal: every C0 control
// character, DEL and ESC becomes kInertGlyph, so nothing in it can move the cursor, ring, clear
// or make the terminal answer. Code page 437 letters (80h-FFh) and "@X" colour codes stay.
constexpr char kInertGlyph = '\xFA';  // the middle dot
Str InertText(const Str& text);
bool IsInertCharacter(char c);  // false for what InertText replaces

extern int32_t extraWidth;
extern Str ProgramDirectory;
extern const char* const MonthAbbreviations[12];

// ---- Clock, disk, files ----
void GetTimeOfDay(int32_t& hour, int32_t& minute, int32_t& second, int32_t& hundredths);
int32_t SecondsSinceMidnight();
int32_t HundredthsSinceMidnight();
int32_t TotalFreeSpace();
void ForceDelete(const Str& fileName);

// ---- Screen and memory ----
void WaitRetrace();
void SetCursor(int column, int row);
void GetCursor(int& column, int& row);
void WriteAt(int column, int row, const Str& text);
void WriteAtColour(int column, int row, int foreground, int background, const Str& text);
void SetTextWindow(int x1, int y1, int x2, int y2);
void CopyBytes(const void* source, void* destination, uint16_t count);
void FillBytes(void* destination, uint16_t count, uint8_t value);
uint32_t Crc32Update(uint32_t crc, const void* buffer, uint16_t count);

// Start-up of the layer: screen state, extraWidth, ProgramDirectory from argument 0.
void initTextLayer(const char* argument0);

// A text stored scrambled in the program: scrambled at compile time, restored with Unscramble.
// Usage: static constexpr auto kText = scrambled("plain text"); ... Unscramble(kText.str())
#include "toolbox/scramble.h"
