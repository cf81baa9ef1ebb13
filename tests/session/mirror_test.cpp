// The mirror: the bytes that reach the caller, drawn by libvterm (a terminal emulator that is not
// ours), must show the same characters and colours on rows 1 to 24 as the local screen.
//
// The caller's terminal is a VT-style terminal of 80 x 25. Our interpreter differs from one on
// purpose in a few places, so the corpus (tests/data/ansi) and the generated text keep to the
// common subset:
// - TAB writes eight spaces here (a VT moves to a tab stop), VT (0Bh) clears both screens and FF
//   homes here (a VT takes both as a line feed): none of the three is used.
// - Row 25 is the status line here: nothing moves the cursor into it, no text scrolls the
//   24-row window (the last cell of row 24 is never written), "B" never reaches past row 24.
// - ESC "[2J" homes the cursor here as ANSI.SYS did, not on a VT: the output path sends a home
//   after it, so both cursors agree after a clear.
// - The cursor wraps as soon as column 80 is written here, a VT waits for the next character:
//   a character in column 80 is followed by another character or a cursor position, never by
//   CR, LF, BS or a relative move.
// - Only the whole-window "2J" and the to-the-right "K"; only renditions 0, 1, 5, 30-37 and
//   40-47 (7 swaps the colours here but is a display flag on a VT); no ESC other than ESC "[";
//   no "s"/"u" (libvterm reads CSI s as DECSLRM and has no CSI u).
// - Bytes 01h-1Fh other than BEL, BS, LF, CR and ESC, and 7Fh, are glyphs here and controls there.
#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/terminal_support.h"
#include "text/display.h"

namespace {

using terminal_test::TerminalTest;

constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The caller's screen. Bytes 80h-FFh are code page 437 glyphs to a BBS terminal, but libvterm
// would take 80h-9Fh as C1 controls; each is handed over as one private-use character instead.
class CallerScreen {
 public:
  // autowrap false: a terminal that stays in the last column at the right margin (DECAWM off,
  // as minicom has it by default).
  explicit CallerScreen(bool autowrap = true) : vt_(vterm_new(25, 80)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    if (!autowrap) vterm_input_write(vt_, "\x1b[?7l", 5);
  }
  ~CallerScreen() { vterm_free(vt_); }
  CallerScreen(const CallerScreen&) = delete;
  CallerScreen& operator=(const CallerScreen&) = delete;

  void feed(std::string_view bytes) {
    std::string utf8;
    for (unsigned char b : bytes) {
      if (b < 0x80) {
        utf8 += static_cast<char>(b);
      } else {
        const unsigned cp = glyph(b);
        utf8 += static_cast<char>(0xE0 | (cp >> 12));
        utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (cp & 0x3F));
      }
    }
    vterm_input_write(vt_, utf8.data(), utf8.size());
  }

  static unsigned glyph(uint8_t b) { return b < 0x80 ? b : 0xE000u + b; }

  VTermScreenCell cell(int column, int row) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    return c;
  }

  void cursor(int& column, int& row) const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    column = pos.col + 1;
    row = pos.row + 1;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

int pcColour(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return foreground ? 7 : 0;
  if (!VTERM_COLOR_IS_INDEXED(&c) || c.indexed.idx > 7) return -1;  // nothing we send gives these
  return kAnsiToPc[c.indexed.idx];
}

// Differences between the local screen and the caller's on rows 1 to 24, the first few spelled
// out. Blanks compare by background only: their foreground and blink cannot be seen.
std::string differences(const CallerScreen& caller) {
  std::ostringstream out;
  int count = 0;
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const uint8_t* local = &platform::textScreen().cells[platform::cellOffset(column, row)];
      const uint8_t ch = local[0], attribute = local[1];
      const VTermScreenCell c = caller.cell(column, row);
      const bool blank = ch == ' ';
      const uint32_t shown = c.chars[0];
      const int fg = pcColour(c.fg, true) + (c.attrs.bold ? 8 : 0);
      const int bg = pcColour(c.bg, false);
      bool same = blank ? (shown == 0 || shown == ' ') : shown == CallerScreen::glyph(ch);
      same = same && bg == ((attribute >> 4) & 7);
      if (!blank) same = same && fg == (attribute & 0x0F) && c.attrs.blink == ((attribute & 0x80) != 0);
      if (same) continue;
      if (++count <= 5) {
        out << "row " << row << " column " << column << ": local '" << static_cast<char>(ch) << "' attribute "
            << std::hex << int(attribute) << std::dec << ", caller U+" << std::hex << shown << std::dec << " fg " << fg
            << " bg " << bg << (c.attrs.blink ? " blink" : "") << "\n";
      }
    }
  }
  if (count > 5) out << "... " << count << " cells differ\n";
  return out.str();
}

class Mirror : public TerminalTest {
 protected:
  // Hands the caller everything sent since the last call.
  void deliver() {
    caller.feed(std::string_view(line.output).substr(delivered));
    delivered = line.output.size();
  }
  // A corpus screen sent on a cleared screen in counted-string pieces, as a display file is sent.
  void drawCorpusScreen(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    clearScreen();
    moveCursor(1, 1);
    for (size_t at = 0; at < bytes.size(); at += Str::kMax) sendText(Str(bytes.substr(at, Str::kMax)));
  }
  static int nonBlankCells() {
    int n = 0;
    for (int i = 0; i < 24 * 80; ++i) n += platform::textScreen().cells[i * 2] != ' ';
    return n;
  }

  CallerScreen caller;
  size_t delivered = 0;
};

std::vector<std::filesystem::path> corpus() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(ZYN_ANSI_CORPUS))
    if (entry.path().extension() == ".ans") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(Mirror, CorpusScreensLookTheSameOnBothSides) {
  const auto files = corpus();
  ASSERT_GE(files.size(), 4u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    drawCorpusScreen(file);
    deliver();
    EXPECT_GT(nonBlankCells(), 40);
    EXPECT_EQ(differences(caller), "");
  }
}

TEST_F(Mirror, SeesADeliberateDifference) {
  // Proof that the comparison can fail: a TAB over text writes spaces here, only moves there.
  sendText("abcdefghij\r\tX");
  deliver();
  EXPECT_NE(differences(caller), "");
}

// Random output within what the program sends: positioned coloured text, coloured lines, clears
// to the end of a line, relative moves, screen clears, and saved screens pushed and popped.
class GeneratedOutput {
 public:
  explicit GeneratedOutput(unsigned seed) : random_(seed) {}

  int number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  Str text(int maxLength) {
    std::string s;
    const int n = number(0, maxLength);
    for (int i = 0; i < n; ++i) {
      int b = number(0x20, 0xFF - 1);  // 20h-7Eh and 80h-FFh
      s += static_cast<char>(b >= 0x7F ? b + 1 : b);
    }
    return Str(s);
  }

  // One step. Afterwards cursorKnown() tells whether both cursors must agree: not after a
  // character in column 80 (the caller's waits to wrap).
  void step() {
    const int row = number(1, 24), column = number(1, 80);
    const int bg = number(0, 9) == 0 ? number(8, 15) : number(0, 7), fg = number(0, 15);
    switch (number(0, 9)) {
      case 0:
        clearScreen();
        known_ = true;
        return;
      case 1:
        moveCursor(std::min(row, 23), std::min(column, 79));
        sendColouredLine(bg, fg, text(80 - std::min(column, 79)));
        known_ = true;
        return;
      case 2:
        moveCursor(row, column);
        setColours(bg, fg);
        sendText("\x1b[K");
        known_ = true;
        return;
      case 3: {
        // The "*" after the move never lands in column 80, where it would wrap here at once
        // (and scroll the window on row 24) but not on the caller's side.
        const int from = std::min(column, 79);
        moveCursor(row, from);
        const char finals[] = "ABCD";
        const char final = finals[number(0, 3)];
        const int limit = final == 'B' ? 24 - row : final == 'C' ? 79 - from : 99;
        sendText(Str("\x1b[") + Str(std::to_string(number(0, limit))) + Str::ofChar(final) + "*");
        known_ = true;
        return;
      }
      case 4:
        if (terminal.screenDepth < 5) {
          pushScreen();
          return;
        }
        [[fallthrough]];
      case 5:
        if (terminal.screenDepth > 0) {
          popScreen();
          known_ = true;
          return;
        }
        [[fallthrough]];
      default: {
        // The last cell of row 24 would scroll the local window.
        const int room = row == 24 ? 80 - column : 81 - column;
        moveCursor(row, column);
        const Str t = text(room);
        sendColoured(bg, fg, t);
        known_ = column + t.length() <= 80;
        return;
      }
    }
  }
  bool cursorKnown() const { return known_; }

 private:
  std::mt19937 random_;
  bool known_ = false;
};

TEST_F(Mirror, GeneratedOutputLooksTheSameOnBothSides) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    GeneratedOutput generated(seed);
    int mostDrawn = 0;
    for (int step = 0; step < 150; ++step) {
      generated.step();
      deliver();
      mostDrawn = std::max(mostDrawn, nonBlankCells());
      const std::string diff = differences(caller);
      ASSERT_EQ(diff, "") << "after step " << step;
      if (generated.cursorKnown()) {
        int column, row;
        caller.cursor(column, row);
        ASSERT_EQ(column, platform::consoleWhereX()) << "after step " << step;
        ASSERT_EQ(row, platform::consoleWhereY()) << "after step " << step;
      }
    }
    EXPECT_GT(mostDrawn, 100);
  }
}

// A saved screen restored on a terminal that does not wrap at the right margin: every row must
// come back where it was, from the cleared screen the restore starts with.
TEST_F(Mirror, RestoredScreenNeedsNoAutomaticWrap) {
  const auto files = corpus();
  ASSERT_GE(files.size(), 4u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    drawCorpusScreen(file);
    moveCursor(12, 40);
    pushScreen();
    clearScreen();
    sendColoured(1, 14, "a window over the screen");
    line.output.clear();
    popScreen();
    CallerScreen noWrap(false);
    noWrap.feed(line.output);
    EXPECT_GT(nonBlankCells(), 40);
    EXPECT_EQ(differences(noWrap), "");
    int column, row;
    noWrap.cursor(column, row);
    EXPECT_EQ(column, 40);
    EXPECT_EQ(row, 12);
  }
}

// Text and ANSI display files with every kind of line end, drawn on the caller's terminal: each
// line starts at the left edge (or the picture's column), on both screens alike.
TEST_F(Mirror, DisplayFileLineEndsOnTheCallersTerminal) {
  const std::string dir = ::testing::TempDir() + "zyn-display-ends";
  std::filesystem::create_directories(dir);
  struct Case {
    const char* what;
    bool ansi;
    int column;
    std::string bytes;
    std::vector<std::string> rows;  // from row 1, at the column
  };
  const Case cases[] = {
      {"CR LF", false, 1, "one\r\ntwo\r\nthree", {"one", "two", "three"}},
      {"LF", false, 1, "one\ntwo\nthree\n", {"one", "two", "three"}},
      {"CR", false, 1, "one\rtwo\rthree", {"one", "two", "three"}},
      {"mixed", false, 1, "one\ntwo\r\nthree\rfour", {"one", "two", "three", "four"}},
      {"ANSI art with LF and cursor moves", true, 1,
       "\x1b[1;33mAB\x1b[3CCD\n\x1b[0;36m\x1b[2CEF\x1b[255D\nGH", {"AB   CD", "  EF", "GH"}},
      {"ANSI art at a column, LF", true, 30, "ab\ncd\x1b[2C!\r\nef", {"ab", "cd  !", "ef"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(dir + "/SHOW", std::ios::binary) << c.bytes;
    clearScreen();
    moveCursor(1, c.column);
    if (c.ansi) {
      ShowAnsiFile("SHOW", Str(dir), c.column);
    } else {
      ShowTextFile("SHOW", Str(dir));
    }
    deliver();
    EXPECT_EQ(differences(caller), "");
    for (size_t r = 0; r < c.rows.size(); ++r) {
      std::string shown;
      for (size_t i = 0; i < c.rows[r].size(); ++i) {
        const uint32_t ch = caller.cell(c.column + static_cast<int>(i), static_cast<int>(r) + 1).chars[0];
        shown += ch == 0 ? ' ' : static_cast<char>(ch);
      }
      EXPECT_EQ(shown, c.rows[r]) << "row " << r + 1;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
