// Terminal output and input: the one output path to the caller (and through the local ANSI
// interpreter to the sysop's screen), colour changes that send only what differs, the key
// primitives, the local line editor and the saved screens.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "session/session.h"
#include "toolbox/toolbox.h"

TerminalState terminal;

const char* const AnsiForeground[16] = {
    "0;30", "0;34", "0;32", "0;36", "0;31", "0;35", "0;33", "0;37",
    "1;30", "1;34", "1;32", "1;36", "1;31", "1;35", "1;33", "1;37",
};
const char* const AnsiBackground[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};

namespace {

constexpr char kEsc = 27;

// A saved screen: rows 1 to 24 as character and attribute pairs, then cursor column and row.
constexpr int kSavedCells = 24 * platform::kScreenColumns;
constexpr int kSavedScreenBytes = kSavedCells * 2 + 2;
constexpr int kSavedScreens = 5;
uint8_t savedScreens[kSavedScreens][kSavedScreenBytes];

struct LocalScreenCopy {
  bool held = false;
  uint8_t cells[platform::kScreenBytes];
  uint8_t column, row;
};
LocalScreenCopy localCopy;

Str decimal(int n) {
  char buf[16];
  auto result = std::to_chars(buf, buf + sizeof buf, n);
  return Str(buf, static_cast<size_t>(result.ptr - buf));
}

Str escapeSequence(const Str& body) { return Str::ofChar(kEsc) + "[" + body; }

// Bytes the interpreter acts on instead of drawing, and NUL, which a terminal drops without
// moving on; a saved cell holding one (put there by a direct write) is redrawn as a space, or it
// would move the cursor, clear both screens or shift the rest of its row.
char redrawable(uint8_t c) {
  constexpr uint8_t kActive[] = {0, 7, 8, 9, 10, 11, 12, 13, 27};
  for (uint8_t a : kActive)
    if (c == a) return ' ';
  return static_cast<char>(c);
}

// The sequence that brings the caller's colours from the known ones to bg and fg, as little of it
// as will do; the known colours become bg and fg. Empty when nothing changes.
Str colourChange(int32_t bg, int32_t fg, int32_t& knownFg, int32_t& knownBg) {
  Str seq = escapeSequence("");
  // A background of 8 to 15 is the blink bit of a saved attribute. Only a reset turns blink
  // off again, so a blinking caller screen gets "0" first when plain colours are wanted.
  if (bg < 8 && knownBg >= 8) {
    seq += "0";
    knownFg = 7;
    knownBg = 0;
  }
  if (fg != knownFg) {
    if (seq.length() > 2) seq += ";";
    seq += AnsiForeground[fg];
    if (fg < 8) knownBg = 0;  // the "0;" of a dark colour resets the background
  }
  if (bg != knownBg) {
    if (seq.length() > 2) seq += ";";
    seq += AnsiBackground[bg & 7];
    if (bg >= 8) seq += ";5";
  }
  knownFg = fg;
  knownBg = bg;
  return seq.length() > 2 ? seq + "m" : Str();
}

// ESC "[2J" homes the cursor on the local screen and on BBS terminals but not on the xterm
// family: every clear that reaches the caller, whoever wrote it (clearScreen, "@CLS@", a display
// file), is followed by a home, so what comes next lands where it was meant to on any terminal.
void sendToCaller(const Str& out) {
  constexpr std::string_view kClear = "\x1b[2J";
  constexpr std::string_view kHome = "\x1b[H";
  const std::string_view bytes = out.view();
  size_t from = 0;
  for (size_t at = bytes.find(kClear); at != std::string_view::npos; at = bytes.find(kClear, from)) {
    const size_t end = at + kClear.size();
    fossilSendBlock(out.bytes() + from, static_cast<int>(end - from));
    fossilSendBlock(reinterpret_cast<const uint8_t*>(kHome.data()), static_cast<int>(kHome.size()));
    from = end;
  }
  fossilSendBlock(out.bytes() + from, static_cast<int>(bytes.size() - from));
}

class MacroExpansionOff {
 public:
  MacroExpansionOff() : was_(terminal.macroExpansionEnabled) { terminal.macroExpansionEnabled = false; }
  ~MacroExpansionOff() { terminal.macroExpansionEnabled = was_; }

 private:
  bool was_;
};

}  // namespace

// ---- Output ----------------------------------------------------------------------------------

void sendText(const Str& text) {
  supervisionTick();
  const Str out = hook::expandMacros(text);
  if (!session.localMode) sendToCaller(out);
  interpretLocal(out);
  const uint8_t attribute = platform::consoleAttribute();
  terminal.currentForeground = attribute & 0x0F;
  terminal.currentBackground = (attribute >> 4) & 0x0F;
  checkCarrier();
}

void sendColoured(int32_t bg, int32_t fg, const Str& text) {
  // Colours come from menu files and saved attributes: only their low four bits mean anything.
  fg &= 0x0F;
  bg &= 0x0F;
  int32_t knownFg = terminal.currentForeground;
  int32_t knownBg = terminal.currentBackground;
  {
    MacroExpansionOff noMacros;  // no macro code is looked for in the escape sequence
    const Str seq = colourChange(bg, fg, knownFg, knownBg);
    if (!seq.empty()) sendText(seq);
  }
  sendText(text);
}

void sendColouredLine(int32_t bg, int32_t fg, const Str& text) { sendColoured(bg, fg, text + "\r\n"); }

void setColours(int32_t bg, int32_t fg) { sendColoured(bg, fg, Str()); }

void clearScreen() {
  sendText(escapeSequence("0m"));
  sendText(escapeSequence("2J"));
}

void moveCursor(int row, int column) { sendText(escapeSequence(decimal(row) + ";" + decimal(column) + "f")); }

// The explicit home the sysop's and the nodes' screens have always sent after their clear.
void clearToTop() {
  clearScreen();
  moveCursor(1, 1);
}

// ---- Input -----------------------------------------------------------------------------------

bool localKeyPressed() {
  supervisionTick();
  return platform::keyboardHasKey();
}

// A sysop whose terminal or console has gone types Escape, one per wait, so that the screen
// only a sysop can use closes as Escape closes it.
uint8_t readLocalKey() {
  while (!platform::keyboardHasKey()) {
    releaseTimeSlice();
    if (platform::keyboardEnded()) return kSysopGoneKey;
  }
  return platform::keyboardReadByte();
}

bool sysopKeyboardGone() { return platform::keyboardEnded(); }

bool remoteKeyReady() {
  const bool ready = !session.localMode && fossilCharReady();
  supervisionTick();
  return ready;
}

uint8_t readRemoteKey() {
  do {
    waitInterruptible(5);
    if (!remoteKeyReady()) supervisionTick();
  } while (!remoteKeyReady());
  supervision.lastActivity = sessionSeconds();
  return fossilReadChar();
}

// ---- Local-only operations ---------------------------------------------------------------------

Str editLine(int x, int y, int maxLength, const Str& initialText, char fillChar) {
  maxLength = std::clamp(maxLength, 0, Str::kMax);
  Str text = initialText;
  int pos = text.length();
  for (;;) {
    WriteAt(x, y, text);
    SetCursor(x + pos, y);
    const uint8_t k = readLocalKey();
    if (k == kKeyNul) {
      switch (readLocalKey()) {
        case platform::kScanHome: pos = 0; break;
        case platform::kScanLeft: --pos; break;
        case platform::kScanRight: ++pos; break;
        case platform::kScanEnd: pos = text.length(); break;
        case platform::kScanDel:
          if (pos < text.length()) text.erase(pos + 1, 1);
          WriteAt(x, y, text + fillChar);
          break;
        default: break;
      }
      pos = std::clamp(pos, 0, text.length());
    } else if (k == kKeyBackspace) {
      if (pos > 0) {
        text.erase(pos, 1);
        WriteAt(x, y, text + fillChar);
        --pos;
      }
    } else if (k == kKeyEnter) {
      break;
    } else if (k == kKeyEscape) {
      text = initialText;
      break;
    } else if (text.length() < maxLength) {
      text.insert(Str::ofChar(static_cast<char>(k)), pos + 1);
      ++pos;
    }
  }
  return text;
}

// Deeper than five (the callers never go there) a push is counted but not saved, and the pop
// that matches it leaves the screen as it is; the five outer levels still come back whole.
void pushScreen() {
  if (terminal.screenDepth < 255) ++terminal.screenDepth;
  if (terminal.screenDepth > kSavedScreens) return;
  uint8_t* block = savedScreens[terminal.screenDepth - 1];
  std::memcpy(block, platform::textScreen().cells, kSavedCells * 2);
  block[kSavedCells * 2] = static_cast<uint8_t>(platform::consoleWhereX());
  block[kSavedCells * 2 + 1] = static_cast<uint8_t>(platform::consoleWhereY());
}

namespace {

// A saved screen drawn again on a screen just cleared to grey on black with the cursor at the top
// left. Each row is reached by an explicit move (or CR LF where the cursor is sure to be in the
// row above), never by running off the end of the row before: terminals differ in what they do
// at the right margin, and some do not wrap at all. Blank cells on black are what the clear left
// and are passed over: trailing ones are never sent, inner runs are crossed with a move.
class SavedScreenRedraw {
 public:
  explicit SavedScreenRedraw(const uint8_t* cells) : cells_(cells) {}

  void draw() {
    for (int row = 1; row <= 24; ++row) {
      // The last cell of row 24 is left out so that the caller's window does not scroll.
      const int columns = row == 24 ? platform::kScreenColumns - 1 : platform::kScreenColumns;
      int last = columns;
      while (last >= 1 && blank(row, last)) --last;
      for (int column = 1; column <= last; ++column) {
        if (blank(row, column)) continue;
        const uint8_t* cell = at(row, column);
        moveTo(row, column);
        add(colourChange(cell[1] >> 4, cell[1] & 0x0F, knownFg_, knownBg_));
        add(Str::ofChar(redrawable(cell[0])));
        // "@X" and two digits would be taken for a colour code: a piece never ends with "@".
        if (cell[0] == '@') flush();
        column_ = column + 1;
        if (column == platform::kScreenColumns) cursorKnown_ = false;  // at the margin: it depends
      }
    }
    flush();
  }

 private:
  const uint8_t* at(int row, int column) const { return cells_ + ((row - 1) * platform::kScreenColumns + column - 1) * 2; }

  bool blank(int row, int column) const {
    const uint8_t* cell = at(row, column);
    return redrawable(cell[0]) == ' ' && (cell[1] >> 4) == 0;
  }

  void moveTo(int row, int column) {
    if (cursorKnown_ && row == row_ && column == column_) return;
    if (cursorKnown_ && row == row_ && column > column_) {
      const int gap = column - column_;
      // Spaces paint the current background; the cells crossed are blank on black. Up to four
      // cost no more than the move.
      if (gap <= 4 && knownBg_ == 0) {
        add(Str(std::string(static_cast<size_t>(gap), ' ')));
      } else {
        add(escapeSequence(decimal(gap) + "C"));
      }
    } else if (cursorKnown_ && row == row_ + 1 && column == 1) {
      add("\r\n");
    } else {
      add(escapeSequence(column == 1 ? decimal(row) + "H" : decimal(row) + ";" + decimal(column) + "H"));
    }
    row_ = row;
    column_ = column;
    cursorKnown_ = true;
  }

  void add(const Str& bytes) {
    if (piece_.length() + bytes.length() > Str::kMax) flush();
    piece_ += bytes;
  }

  void flush() {
    if (piece_.empty()) return;
    sendText(piece_);
    piece_ = Str();
  }

  const uint8_t* cells_;
  Str piece_;
  int32_t knownFg_ = terminal.currentForeground;
  int32_t knownBg_ = terminal.currentBackground;
  int row_ = 1, column_ = 1;
  bool cursorKnown_ = true;
};

}  // namespace

void popScreen() {
  if (terminal.screenDepth == 0) return;
  if (terminal.screenDepth > kSavedScreens) {
    --terminal.screenDepth;
    return;
  }
  // A push made while redrawing (a hotkey inside the tick) saves one level further up.
  const uint8_t* block = savedScreens[terminal.screenDepth - 1];
  clearScreen();
  {
    MacroExpansionOff noMacros;
    SavedScreenRedraw(block).draw();
    moveCursor(block[kSavedCells * 2 + 1], block[kSavedCells * 2]);
    --terminal.screenDepth;
  }
}

void saveLocalScreen() {
  const platform::TextScreen& screen = platform::textScreen();
  std::memcpy(localCopy.cells, screen.cells, sizeof localCopy.cells);
  localCopy.held = true;
  localCopy.column = screen.cursorColumn;
  localCopy.row = screen.cursorRow;
}

void restoreLocalScreen() {
  if (!localCopy.held) return;  // nothing saved yet: the screen stays as it is
  platform::TextScreen& screen = platform::textScreen();
  std::memcpy(screen.cells, localCopy.cells, sizeof localCopy.cells);
  screen.cursorColumn = localCopy.column;
  screen.cursorRow = localCopy.row;
}
