// Terminal output and input: the one output path to the caller (and through the local ANSI
// interpreter to the sysop's screen), colour changes that send only what differs, the key
// primitives, the local line editor and the saved screens.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "session/session.h"
#include "text/toolbox.h"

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

// Bytes the interpreter acts on instead of drawing; a saved cell holding one (put there by a
// direct write) is redrawn as a space, or it would move the cursor or clear both screens.
char redrawable(uint8_t c) {
  constexpr uint8_t kActive[] = {7, 8, 9, 10, 11, 12, 13, 27};
  for (uint8_t a : kActive)
    if (c == a) return ' ';
  return static_cast<char>(c);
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
  const Str out = sessionHooks().expandMacros ? sessionHooks().expandMacros(text) : text;
  if (!session.localMode) fossilSendBlock(out.bytes(), out.length());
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
  Str seq = escapeSequence("");
  {
    MacroExpansionOff noMacros;  // no macro code is looked for in the escape sequence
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
    if (seq.length() > 2) sendText(seq + "m");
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
    if (k == 0) {
      switch (readLocalKey()) {
        case 71: pos = 0; break;                // Home
        case 75: --pos; break;                  // Left
        case 77: ++pos; break;                  // Right
        case 79: pos = text.length(); break;    // End
        case 83:                                // Delete
          if (pos < text.length()) text.erase(pos + 1, 1);
          WriteAt(x, y, text + fillChar);
          break;
        default: break;
      }
      pos = std::clamp(pos, 0, text.length());
    } else if (k == 8) {
      if (pos > 0) {
        text.erase(pos, 1);
        WriteAt(x, y, text + fillChar);
        --pos;
      }
    } else if (k == 13) {
      break;
    } else if (k == 27) {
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
    moveCursor(1, 1);
    // The last cell of row 24 is left out so that the caller's window does not scroll.
    for (int cell = 0; cell < kSavedCells - 1; ++cell) {
      const uint8_t attribute = block[cell * 2 + 1];
      sendColoured(attribute >> 4, attribute & 0x0F, Str::ofChar(redrawable(block[cell * 2])));
    }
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
