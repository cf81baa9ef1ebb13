/*
 * Keeps a text window, an attribute and a cursor over the one 80 x 25 cell array and draws
 * characters into it as a text console would. The window and attribute live in a file-local
 * record, while the cursor lives in the screen in absolute positions, so each call converts
 * between window-relative and absolute coordinates. Characters land through putCell, and a line
 * feed or wrap past the window's bottom row scrolls only the window up one row.
 */
#include "platform/console.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

TextScreen screen;

struct Console {
  int x1 = 1, y1 = 1, x2 = kScreenColumns, y2 = kScreenRows;
  uint8_t attribute = 0x07;
} console;

// Each cell is two bytes, character then attribute, so offset + 1 holds the colour.
void putCell(int column, int row, uint8_t ch, uint8_t attribute) {
  int off = cellOffset(column, row);
  screen.cells[off] = ch;
  screen.cells[off + 1] = attribute;
}

// Copies each row from the one below it, but only the window's columns (width times two bytes, 160
// for a full-width window), then blanks the bottom row in the current attribute; cells outside the
// window are never touched.
void scrollWindowUp() {
  for (int row = console.y1; row < console.y2; ++row)
    std::memmove(&screen.cells[cellOffset(console.x1, row)], &screen.cells[cellOffset(console.x1, row + 1)],
                 static_cast<size_t>(console.x2 - console.x1 + 1) * 2);
  for (int column = console.x1; column <= console.x2; ++column) putCell(column, console.y2, ' ', console.attribute);
}

}  // namespace

TextScreen& textScreen() { return screen; }

void consoleReset() {
  for (int i = 0; i < kScreenBytes; i += 2) {
    screen.cells[i] = ' ';
    screen.cells[i + 1] = 0x07;
  }
  console = Console{};
  screen.cursorColumn = 1;
  screen.cursorRow = 1;
}

void consoleSetWindow(int x1, int y1, int x2, int y2) {
  // An out-of-range or inverted window is ignored and the old window stays.
  if (x1 < 1 || y1 < 1 || x2 > kScreenColumns || y2 > kScreenRows || x1 > x2 || y1 > y2) return;
  console.x1 = x1; console.y1 = y1; console.x2 = x2; console.y2 = y2;
}

void consoleWindow(int& x1, int& y1, int& x2, int& y2) {
  x1 = console.x1; y1 = console.y1; x2 = console.x2; y2 = console.y2;
}

void consoleSetAttribute(uint8_t attribute) { console.attribute = attribute; }
uint8_t consoleAttribute() { return console.attribute; }

void consoleGotoXY(int column, int row) {
  // Converts window-relative to absolute: with x1 = 10, column 3 becomes absolute column 12.
  int c = console.x1 + column - 1, r = console.y1 + row - 1;
  if (column < 1 || row < 1 || c > console.x2 || r > console.y2) return;
  screen.cursorColumn = static_cast<uint8_t>(c);
  screen.cursorRow = static_cast<uint8_t>(r);
}

// Gives zero or less when the cursor lies left of the window, as after the window moved.
int consoleWhereX() { return screen.cursorColumn - console.x1 + 1; }
int consoleWhereY() { return screen.cursorRow - console.y1 + 1; }

void consoleClearWindow() {
  for (int row = console.y1; row <= console.y2; ++row)
    for (int column = console.x1; column <= console.x2; ++column) putCell(column, row, ' ', console.attribute);
  screen.cursorColumn = static_cast<uint8_t>(console.x1);
  screen.cursorRow = static_cast<uint8_t>(console.y1);
}

void consoleClearToEndOfLine() {
  for (int column = screen.cursorColumn; column <= console.x2; ++column)
    putCell(column, screen.cursorRow, ' ', console.attribute);
}

void consoleWrite(char c) {
  // A cursor left outside the window (a window changed under it) is brought back inside.
  int column = std::clamp<int>(screen.cursorColumn, console.x1, console.x2);
  int row = std::clamp<int>(screen.cursorRow, console.y1, console.y2);
  switch (static_cast<uint8_t>(c)) {
    case 7:  // BEL: no sound
      break;
    // Backspace only moves left, erasing nothing, and stops at the window's left edge.
    case 8:
      if (column > console.x1) --column;
      break;
    case 10:
      if (row < console.y2) ++row; else scrollWindowUp();
      break;
    case 13:
      column = console.x1;
      break;
    default:
      putCell(column, row, static_cast<uint8_t>(c), console.attribute);
      if (++column > console.x2) {
        column = console.x1;
        if (row < console.y2) ++row; else scrollWindowUp();
      }
  }
  screen.cursorColumn = static_cast<uint8_t>(column);
  screen.cursorRow = static_cast<uint8_t>(row);
}

void consoleWrite(std::string_view text) {
  for (char c : text) consoleWrite(c);
}

}  // namespace platform
