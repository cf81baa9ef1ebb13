// The colour text memory (80 x 25 cells of character and attribute, laid out as at B800h) and
// the console stand-in that the text console library used to provide. This array is the
// truth for the local screen; the renderer draws a sysop terminal from it.
#pragma once
#include <cstdint>
#include <string_view>

namespace platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenBytes = kScreenColumns * kScreenRows * 2;

struct TextScreen {
  uint8_t cells[kScreenBytes];  // cell (c, r) at (r-1)*160 + (c-1)*2: character, attribute
  uint8_t cursorColumn = 1;     // hardware cursor, 1-based, absolute
  uint8_t cursorRow = 1;
};

// The one local screen of the process. Tests reset it with consoleReset().
TextScreen& textScreen();

inline int cellOffset(int column, int row) { return (row - 1) * 160 + (column - 1) * 2; }

// Console stand-in: a text window, a text attribute and a cursor, as the console library had.
void consoleReset();  // blank screen (07h spaces), window 1,1-80,25, attribute 07h, cursor 1,1
void consoleSetWindow(int x1, int y1, int x2, int y2);
void consoleWindow(int& x1, int& y1, int& x2, int& y2);
void consoleSetAttribute(uint8_t attribute);
uint8_t consoleAttribute();
// Cursor relative to the window (1-based); positions outside the window are ignored.
void consoleGotoXY(int column, int row);
int consoleWhereX();
int consoleWhereY();
void consoleClearWindow();     // fill the window with spaces in the current attribute, cursor home
void consoleClearToEndOfLine();
// Character output: CR, LF, BS (and BEL, no sound) as control; everything else drawn; wraps at
// the window's right edge and scrolls the window up past its bottom row.
void consoleWrite(char c);
void consoleWrite(std::string_view text);

}  // namespace platform
