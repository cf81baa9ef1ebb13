/*
 * Tests renderScreen by replaying its output. TerminalModel parses the bytes into an 80 x 25 grid
 * of glyphs, colours and blink, and expectShows checks that grid against the TextScreen's
 * character and attribute bytes and its cursor. Passing nullptr as the previous screen asks for a
 * full paint. Passing the shown screen asks for only the changes: random rounds check the result,
 * and small cases pin the exact bytes for moves, SGR and glyphs.
 */
#include "platform/render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/cp437.h"

namespace platform {
namespace {

// A terminal of 80 x 25 that understands what a renderer may send (cursor moves, SGR, erase,
// UTF-8) and nothing else, without wrapping at the last column; anything unknown fails the test.
struct TerminalModel {
  struct Cell {
    char32_t glyph = U' ';
    int fg = -1, bg = -1;  // -1: the terminal's default colour
    bool blink = false;
  };
  // Indexed [row - 1][column - 1], while column and row stay 1-based as in the cursor-position
  // sequence.
  Cell cells[kScreenRows][kScreenColumns];
  int column = 1, row = 1;
  int fg = -1, bg = -1;
  bool blink = false;

  // Each step consumes one CSI sequence, a carriage return, a backspace or one UTF-8 character.
  void apply(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      auto b = static_cast<uint8_t>(bytes[i]);
      if (b == 0x1B) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        size_t j = i + 2;
        // Each parameter starts as -1 for omitted; a ';' opens another slot and digits accumulate,
        // so "5;10H" gives {5, 10} and "B" alone gives {-1}.
        std::vector<int> params{-1};
        while (j < bytes.size() && (isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';')) {
          if (bytes[j] == ';') params.push_back(-1);
          else params.back() = (params.back() < 0 ? 0 : params.back() * 10) + (bytes[j] - '0');
          ++j;
        }
        ASSERT_LT(j, bytes.size());
        control(bytes[j], params);
        i = j + 1;
      } else if (b == '\r') {
        column = 1;
        ++i;
      } else if (b == '\b') {
        if (column > 1) --column;
        ++i;
      } else {
        ASSERT_GE(b, 0x20) << "control byte " << int(b);
        uint8_t c = 0;
        size_t used = 0;
        // The character must decode as exactly one code page 437 character, so output the screen
        // could not hold fails here.
        ASSERT_EQ(utf8ToCp437(std::string_view(bytes).substr(i), c, used), Utf8Result::kCharacter);
        cells[row - 1][column - 1] = Cell{cp437Glyph(c), fg, bg, blink};
        // No wrap: writing at column 80 leaves the cursor at 80, which is why the renderer must
        // move absolutely after the last column.
        if (column < kScreenColumns) ++column;
        i += used;
      }
    }
  }

  void control(char final, const std::vector<int>& p) {
    // An omitted count means 1, so "\x1b[B" moves down one row.
    int n = p[0] < 0 ? 1 : p[0];
    switch (final) {
      case 'H':
        row = p[0] < 0 ? 1 : p[0];
        column = p.size() > 1 && p[1] >= 0 ? p[1] : 1;
        break;
      case 'A': row = std::max(1, row - n); break;
      case 'B': row = std::min(kScreenRows, row + n); break;
      case 'C': column = std::min(kScreenColumns, column + n); break;
      case 'D': column = std::max(1, column - n); break;
      case 'J':
        // Only erase of the whole screen is accepted, and it fills cells with the current colours.
        ASSERT_EQ(p[0], 2);
        for (auto& line : cells)
          for (Cell& c : line) c = Cell{U' ', fg, bg, blink};
        break;
      case 'm':
        for (int v : p) {
          // Both 0 and an omitted parameter reset colours and blink; the 90 to 97 range becomes
          // bright foregrounds 8 to 15.
          if (v <= 0) { fg = bg = -1; blink = false; }
          else if (v >= 30 && v <= 37) fg = v - 30;
          else if (v >= 90 && v <= 97) fg = v - 90 + 8;
          else if (v >= 40 && v <= 47) bg = v - 40;
          else if (v == 5) blink = true;
          else if (v == 25) blink = false;
          else FAIL() << "SGR " << v;
        }
        break;
      default:
        FAIL() << "sequence ending " << final;
    }
  }

  // What the terminal shows, compared with what the screen holds.
  void expectShows(const TextScreen& s) {
    // Converts the screen's 3-bit colour number to the ANSI one by swapping its lowest and highest
    // bits, so 1 becomes 4 and 6 becomes 3.
    constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int r = 1; r <= kScreenRows; ++r)
      for (int c = 1; c <= kScreenColumns; ++c) {
        uint8_t ch = s.cells[cellOffset(c, r)], at = s.cells[cellOffset(c, r) + 1];
        const Cell& cell = cells[r - 1][c - 1];
        ASSERT_EQ(cell.glyph, cp437Glyph(ch)) << c << "," << r;
        // For attribute 0x1E, the foreground is 8 + kAnsiOf[6] = 11 (sent as 93) and the
        // background is kAnsiOf[1] = 4 (sent as 44).
        int foreground = (at & 8) + kAnsiOf[at & 7];
        ASSERT_EQ(cell.fg, foreground) << c << "," << r;
        ASSERT_EQ(cell.bg, kAnsiOf[(at >> 4) & 7]) << c << "," << r;
        ASSERT_EQ(cell.blink, (at & 0x80) != 0) << c << "," << r;
      }
    EXPECT_EQ(column, s.cursorColumn);
    EXPECT_EQ(row, s.cursorRow);
  }
};

TextScreen blankScreen() {
  TextScreen s{};
  // Every cell is a space with attribute 0x07, which the tests below expect rendered as 37;40.
  for (int i = 0; i < kScreenBytes; i += 2) {
    s.cells[i] = ' ';
    s.cells[i + 1] = 0x07;
  }
  return s;
}

void put(TextScreen& s, int column, int row, const char* text, uint8_t attribute) {
  for (; *text; ++text, ++column) {
    s.cells[cellOffset(column, row)] = static_cast<uint8_t>(*text);
    s.cells[cellOffset(column, row) + 1] = attribute;
  }
}

TEST(RenderTest, FullPaintShowsEveryCellAndTheCursor) {
  std::mt19937 random(7);
  TextScreen s{};
  // Random bytes fill characters and attributes alike, so blink, bright and every colour appear.
  for (int i = 0; i < kScreenBytes; ++i) s.cells[i] = static_cast<uint8_t>(random());
  s.cursorColumn = 33;
  s.cursorRow = 12;
  TerminalModel terminal;
  terminal.apply(renderScreen(nullptr, s));
  terminal.expectShows(s);
}

TEST(RenderTest, ChangesBringTheTerminalFromOneScreenToTheNext) {
  std::mt19937 random(11);
  TextScreen shown = blankScreen();
  TerminalModel terminal;
  terminal.apply(renderScreen(nullptr, shown));
  for (int round = 0; round < 200; ++round) {
    TextScreen next = shown;
    // Up to 39 changed cells per round; three attributes in four are 0x1F.
    int changes = static_cast<int>(random() % 40);
    for (int k = 0; k < changes; ++k) {
      int offset = static_cast<int>(random() % (kScreenBytes / 2)) * 2;
      // Mostly nearby cells in a few attributes, as menus and status lines change.
      next.cells[offset] = static_cast<uint8_t>(random());
      next.cells[offset + 1] = static_cast<uint8_t>(random() % 4 == 0 ? random() : 0x1F);
    }
    next.cursorColumn = static_cast<uint8_t>(1 + random() % kScreenColumns);
    next.cursorRow = static_cast<uint8_t>(1 + random() % kScreenRows);
    terminal.apply(renderScreen(&shown, next));
    terminal.expectShows(next);
    // Once the model has diverged, later rounds would only repeat the failure.
    if (::testing::Test::HasFatalFailure()) return;
    shown = next;
  }
}

TEST(RenderTest, NothingChangedSendsNothing) {
  TextScreen s = blankScreen();
  put(s, 1, 1, "menu", 0x1E);
  // Identical screens, cursor included, produce no bytes at all.
  EXPECT_EQ(renderScreen(&s, s), "");
}

TEST(RenderTest, OneCellChange) {
  TextScreen before = blankScreen(), after = blankScreen();
  put(after, 10, 5, "A", 0x1E);  // yellow on blue
  after.cursorColumn = 11;
  after.cursorRow = 5;
  EXPECT_EQ(renderScreen(&before, after), "\x1b[5;10H\x1b[0;93;44mA");
}

TEST(RenderTest, ColoursBlinkAndGlyphs) {
  TextScreen before = blankScreen(), after = blankScreen();
  put(after, 1, 1, "\xC9\xCD", 0x8C);  // blinking light red box corner and line
  put(after, 3, 1, "\x01", 0x70);      // black on grey smiley
  after.cursorColumn = 4;
  // The first SGR starts from 0 for 0x8C: blink, foreground 8 + 1 = 9 (91) and background 40. The
  // second sends only what differs for 0x70: 30, 47 and blink off.
  EXPECT_EQ(renderScreen(&before, after), "\x1b[0;91;40;5m╔═\x1b[30;47;25m☺");
}

TEST(RenderTest, ShortMovesBetweenChanges) {
  TextScreen before = blankScreen(), after = blankScreen();
  put(after, 1, 3, "a", 0x07);
  put(after, 4, 3, "b", 0x07);   // two unchanged blanks between: written again, cheaper than a move
  put(after, 40, 3, "c", 0x07);  // far: a relative move
  put(after, 40, 4, "d", 0x07);  // next row: down and left
  after.cursorColumn = 1;
  after.cursorRow = 3;
  // Trace: "\x1b[3H" omits the column, so it goes to 3,1; "a  b" rewrites the two blanks. From
  // column 5, "\x1b[35C" reaches 40 for c. "\x1b[B" and "\b" go from 41 on row 3 to 40 on row 4
  // for d, then an absolute move restores the cursor.
  EXPECT_EQ(renderScreen(&before, after), "\x1b[3H\x1b[0;37;40ma  b\x1b[35Cc\x1b[B\bd\x1b[3H");
}

TEST(RenderTest, CursorAfterTheLastColumnIsMovedAbsolutely) {
  TextScreen before = blankScreen(), after = blankScreen();
  put(after, 80, 2, "x", 0x07);
  after.cursorColumn = 1;
  after.cursorRow = 3;
  // After x at column 80 the cursor position is not relied on, and the cursor goes to row 3,
  // column 1 by absolute position.
  EXPECT_EQ(renderScreen(&before, after), "\x1b[2;80H\x1b[0;37;40mx\x1b[3H");
}

}  // namespace
}  // namespace platform
