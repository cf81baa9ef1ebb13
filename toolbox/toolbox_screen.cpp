// Direct writes into the colour text memory, the cursor, the console window, raw memory
// helpers, and the start-up of the text layer.
#include <cstdint>

#include "platform/console.h"
#include "toolbox/toolbox.h"

Str ProgramDirectory;

namespace {

// Direct writes go to display page 0: the local screen has only one page, so the page offset
// is always 0.
constexpr int kPageOffset = 0;

// Writes run on from cell to cell as in text memory; cells that would lie outside the screen
// are dropped instead of landing in whatever memory follows it.
void writeCells(int column, int row, const Str& text, int attribute) {
  uint8_t* cells = platform::textScreen().cells;
  int offset = kPageOffset + platform::cellOffset(column, row);
  for (int i = 1; i <= text.length(); ++i, offset += 2) {
    if (offset < 0 || offset + 1 >= platform::kScreenBytes) continue;
    cells[offset] = text.byteAt(i);
    if (attribute >= 0) cells[offset + 1] = static_cast<uint8_t>(attribute);
  }
}

}  // namespace

// The local screen is not drawn by a colour adapter, so there is no retrace to wait for.
void WaitRetrace() {}

void SetCursor(int column, int row) {
  platform::TextScreen& screen = platform::textScreen();
  screen.cursorColumn = static_cast<uint8_t>(column);
  screen.cursorRow = static_cast<uint8_t>(row);
}

void GetCursor(int& column, int& row) {
  const platform::TextScreen& screen = platform::textScreen();
  column = screen.cursorColumn;
  row = screen.cursorRow;
}

void WriteAt(int column, int row, const Str& text) { writeCells(column, row, text, -1); }

void WriteAtColour(int column, int row, int foreground, int background, const Str& text) {
  writeCells(column, row, text, static_cast<uint8_t>(background * 16 + foreground));
}

void SetTextWindow(int x1, int y1, int x2, int y2) { platform::consoleSetWindow(x1, y1, x2, y2); }

void CopyBytes(const void* source, void* destination, uint16_t count) {
  // Byte by byte, first to last, as the copy always ran (an overlap repeats the leading bytes).
  const uint8_t* from = static_cast<const uint8_t*>(source);
  uint8_t* to = static_cast<uint8_t*>(destination);
  for (uint16_t i = 0; i < count; ++i) to[i] = from[i];
}

void FillBytes(void* destination, uint16_t count, uint8_t value) {
  uint8_t* to = static_cast<uint8_t*>(destination);
  for (uint16_t i = 0; i < count; ++i) to[i] = value;
}

void initTextLayer(const char* argument0) {
  extraWidth = 0;
  // The program's directory keeps the spelling of argument 0; "/" ends a directory as well as
  // "\", since the program is started by POSIX paths.
  Str path = argument0 ? Str(argument0) : Str();
  int keep = path.length();
  while (keep > 0 && path.at(keep) != '\\' && path.at(keep) != '/') --keep;
  path.setLength(keep);
  ProgramDirectory = path;
}
