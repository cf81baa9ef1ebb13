/*
 * Decodes the crunched screen format straight into the local screen's cell memory, two bytes per
 * cell (character, then attribute). DrawCrunchedScreen keeps three things: a current attribute,
 * the byte offset where the current line began, and the current cell. Colour codes change only the
 * attribute. Characters and runs go through the put lambda, which skips any cell outside the
 * screen. Code 24 moves to the start of the next 160-byte row.
 */
#include "text/crunched.h"

#include "platform/console.h"

namespace {
enum : uint8_t {
  kLastForeground = 15,
  kLastBackground = 23,
  kNextLine = 24,
  kSpaceRun = 25,
  kCharacterRun = 26,
  kToggleBlink = 27,
  kFirstCharacter = 32,
};
}  // namespace

void DrawCrunchedScreen(const uint8_t* data, int destination, uint16_t length) {
  uint8_t* cells = platform::textScreen().cells;
  uint8_t attribute = 0;
  int lineStart = destination;
  int cell = destination;
  auto put = [&](uint8_t character, int count) {
    for (int i = 0; i < count; ++i, cell += 2)
      if (cell >= 0 && cell + 1 < platform::kScreenBytes) {
        cells[cell] = character;
        cells[cell + 1] = attribute;
      }
  };
  for (int i = 0; i < length;) {
    uint8_t code = data[i++];
    if (code >= kFirstCharacter) {
      put(code, 1);
    } else if (code <= kLastForeground) {
      attribute = static_cast<uint8_t>((attribute & 0xF0) | code);
    } else if (code <= kLastBackground) {
      // The mask 0x8F keeps the blink bit and the foreground, so code 17 with attribute 0x8E gives
      // 0x8E | 0x10 = 0x9E.
      attribute = static_cast<uint8_t>((attribute & 0x8F) | ((code - 16) << 4));
    } else if (code == kNextLine) {
      lineStart += 160;
      cell = lineStart;
    } else if (code == kSpaceRun) {
      if (i >= length) break;  // operand missing: the data ends here
      put(' ', data[i++] + 1);
    } else if (code == kCharacterRun) {
      if (i + 1 >= length) break;
      int count = data[i] + 1;
      uint8_t character = data[i + 1];
      i += 2;
      put(character, count);
    } else if (code == kToggleBlink) {
      attribute ^= 0x80;
    }
    // 28-31 mean nothing.
  }
}

void DrawCrunchedScreen(const uint8_t* data, uint16_t length) { DrawCrunchedScreen(data, 0, length); }
