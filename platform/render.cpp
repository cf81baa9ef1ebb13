/*
 * Turns two screens into the bytes that change one into the other: renderScreen skips cells that
 * match `previous` and hands each changed cell to a Painter. The Painter tracks where the
 * terminal's cursor is and which attribute it last set, so every move and colour change can be the
 * shortest form. Writing the last column makes the cursor position unknown, which forces the next
 * move to be absolute. With no previous screen it clears the display, and the first cell starts
 * from a full SGR reset.
 */
#include "platform/render.h"

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"

namespace platform {
namespace {

// PC colour order (blue first) to ANSI colour order (red first).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The low nibble picks the colour, and 8 to 15 are the bright ones; for example 0x0E is colour 14,
// which gives 90 + kAnsiColour[6] = 93.
int foregroundCode(uint8_t attribute) {
  int colour = attribute & 0x0F;
  return (colour < 8 ? 30 : 90) + kAnsiColour[colour & 7];
}
// Only bits 4 to 6 count here because bit 7 is blink; 0x9F gives 40 + kAnsiColour[1] = 44, with
// blink on.
int backgroundCode(uint8_t attribute) { return 40 + kAnsiColour[(attribute >> 4) & 7]; }
bool blinks(uint8_t attribute) { return (attribute & 0x80) != 0; }

void appendNumber(std::string& out, int n) { out += std::to_string(n); }

// The shortest change from one attribute to another.
std::string sgrChange(uint8_t from, uint8_t to) {
  std::string params;
  auto add = [&params](int code) {
    if (!params.empty()) params += ';';
    appendNumber(params, code);
  };
  // Only the parts that differ are sent, so 0x07 to 0x87 gives just "\x1b[5m", and equal
  // attributes give an empty string.
  if ((from & 0x0F) != (to & 0x0F)) add(foregroundCode(to));
  if ((from & 0x70) != (to & 0x70)) add(backgroundCode(to));
  if (blinks(from) != blinks(to)) add(blinks(to) ? 5 : 25);
  return params.empty() ? std::string() : "\x1b[" + params + "m";
}

// A count of 1 is left out because a CSI move without a number moves one: csi(1, 'C') is "\x1b[C",
// csi(3, 'A') is "\x1b[3A".
std::string csi(int n, char final) {
  std::string s = "\x1b[";
  if (n != 1) appendNumber(s, n);
  s += final;
  return s;
}

// Column 1 is left out; (1, 5) gives "\x1b[5H".
std::string absoluteMove(int column, int row) {
  if (column == 1 && row == 1) return "\x1b[H";
  std::string s = "\x1b[";
  appendNumber(s, row);
  if (column != 1) {
    s += ';';
    appendNumber(s, column);
  }
  s += 'H';
  return s;
}

class Painter {
 public:
  explicit Painter(const TextScreen& screen) : screen_(screen) {}

  void knownCursor(int column, int row) {
    cursorKnown_ = true;
    column_ = column;
    row_ = row;
  }

  void paintCell(int column, int row) {
    moveTo(column, row);
    int offset = cellOffset(column, row);
    uint8_t attribute = screen_.cells[offset + 1];
    // The first painted cell has no known colours to change from, so it gets the full sequence
    // that resets first.
    if (!sgrKnown_) out += sgrForAttribute(attribute);
    else out += sgrChange(sgr_, attribute);
    sgrKnown_ = true;
    sgr_ = attribute;
    appendCp437AsUtf8(out, screen_.cells[offset]);
    // At the last column the terminal's idea of the cursor differs between terminals.
    if (++column_ > kScreenColumns) cursorKnown_ = false;
  }

  void moveTo(int column, int row) {
    if (cursorKnown_ && column == column_ && row == row_) return;
    // The absolute move is the fallback, replaced by any shorter relative form. From (10, 3) to
    // (12, 3), "\x1b[3;12H" is 7 bytes and "\x1b[2C" is 4, but rewriting two plain ASCII cells
    // that share the current attribute takes 2.
    std::string best = absoluteMove(column, row);
    if (cursorKnown_) {
      std::string vertical;
      if (row > row_) vertical = csi(row - row_, 'B');
      if (row < row_) vertical = csi(row_ - row, 'A');
      std::string horizontal;
      if (column > column_) horizontal = csi(column - column_, 'C');
      if (column < column_) horizontal = column_ - column == 1 ? "\b" : csi(column_ - column, 'D');
      std::string fromLeft(1, '\r');
      if (column > 1) fromLeft += csi(column - 1, 'C');
      if (fromLeft.size() < horizontal.size()) horizontal = fromLeft;
      if (vertical.size() + horizontal.size() < best.size()) best = vertical + horizontal;
      if (row == row_ && column > column_) {
        std::string rewrite = rewriteBetween(column_, column, row);
        if (!rewrite.empty() && rewrite.size() < best.size()) best = rewrite;
      }
    }
    out += best;
    knownCursor(column, row);
  }

  std::string out;

 private:
  // Moving right over a few cells by writing them again, when they need no colour change.
  std::string rewriteBetween(int from, int to, int row) {
    // An empty result means the rewrite does not apply: the colours are unknown, the gap is over 4
    // cells, or a cell needs another attribute.
    if (!sgrKnown_ || to - from > 4) return "";
    std::string s;
    for (int column = from; column < to; ++column) {
      int offset = cellOffset(column, row);
      if (screen_.cells[offset + 1] != sgr_) return "";
      appendCp437AsUtf8(s, screen_.cells[offset]);
    }
    return s;
  }

  const TextScreen& screen_;
  bool cursorKnown_ = false;
  int column_ = 1, row_ = 1;
  bool sgrKnown_ = false;
  uint8_t sgr_ = 0;
};

}  // namespace

std::string sgrForAttribute(uint8_t attribute) {
  std::string s = "\x1b[0;";
  appendNumber(s, foregroundCode(attribute));
  s += ';';
  appendNumber(s, backgroundCode(attribute));
  if (blinks(attribute)) s += ";5";
  s += 'm';
  return s;
}

std::string renderScreen(const TextScreen* previous, const TextScreen& current) {
  // The usual case while the program waits: nothing changed.
  if (previous && std::memcmp(previous->cells, current.cells, kScreenBytes) == 0 &&
      previous->cursorColumn == current.cursorColumn && previous->cursorRow == current.cursorRow)
    return "";
  Painter painter(current);
  // The cursor stays unknown here, so the first move is absolute.
  if (!previous) painter.out = "\x1b[0m\x1b[2J";  // also clears what lies beyond 80 x 25
  else painter.knownCursor(std::clamp<int>(previous->cursorColumn, 1, kScreenColumns),
                           std::clamp<int>(previous->cursorRow, 1, kScreenRows));
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      int offset = cellOffset(column, row);
      if (previous && previous->cells[offset] == current.cells[offset] &&
          previous->cells[offset + 1] == current.cells[offset + 1])
        continue;
      painter.paintCell(column, row);
    }
  }
  // Even when no cell changed, the cursor still moves to where `current` has it, clamped to the
  // screen.
  painter.moveTo(std::clamp<int>(current.cursorColumn, 1, kScreenColumns),
                 std::clamp<int>(current.cursorRow, 1, kScreenRows));
  return painter.out;
}

}  // namespace platform
