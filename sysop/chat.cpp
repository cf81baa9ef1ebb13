// The sysop chat: a split screen drawn through the terminal output, so that the caller sees
// what the sysop sees. The sysop types into the upper window, the caller into the lower one;
// slash commands typed into a window act as soon as their last letter is in.
#include <algorithm>

#include "session/session.h"
#include "sysop/glyphs.h"
#include "sysop/sysop.h"
#include "text/macros.h"
#include "toolbox/toolbox.h"

bool sysopChatRunning = false;

void resetSysopLayer() {
  sysopChatRunning = false;
  lastKeyLocal = false;
}

namespace {

constexpr int kWindowLines = 10;
constexpr int kLineCapacity = 80;
constexpr int kWrapColumn = 80;  // typing reaches it: the text goes on in the next line

struct ChatWindow {
  ChatWindow(int row, int textColour) : firstRow(row), colour(textColour) {}
  int firstRow;
  int colour;
  Str lines[kWindowLines];
  int line = 1;
  int column = 1;

  Str& current() { return lines[line - 1]; }
  void reset() {
    for (Str& l : lines) l = Str();
    line = 1;
    column = 1;
  }
};

ChatWindow sysopWindow{2, 15};
ChatWindow callerWindow{13, 7};

Str escape(const char* body) { return Str::ofChar('\x1B') + "[" + body; }

// What was typed is shown again as typed: a line holding macro codes must not expand them
// (a caller could otherwise change colours or hang himself up by typing a code).
Str typedText(const Str& text) { return MacroLiteral(text); }

void placeCursor(const ChatWindow& w) { moveCursor(w.firstRow + w.line - 1, w.column); }

bool holds(const ChatWindow& w, const char* command) {
  return UpperCase(w.lines[w.line - 1]).find(command) != 0;
}

// The headers are placed by absolute positions rather than by counting on the clear to home the
// cursor and on the cursor to wrap after the 80th column: terminals that keep the cursor where it
// was on a clear, or hold the wrap until the next character, would draw them elsewhere.
void buildChatScreen() {
  using namespace glyph;
  sysopChatRunning = true;
  sysopWindow.reset();
  callerWindow.reset();
  clearScreen();
  moveCursor(1, 1);
  sendColoured(0, 8, Str(Repeated(kSingleHorizontal, 2)) + "@X0F\\@SYSOPNAME:15@/@X08" + Repeated(kSingleHorizontal, 60) + " ");
  moveCursor(callerWindow.firstRow - 1, 1);
  sendColoured(0, 8, Repeated(kSingleHorizontal, 60) + "@X0F\\@USERNAME:15R@/@X08" + Repeated(kSingleHorizontal, 2) + " ");
  moveCursor(callerWindow.firstRow + kWindowLines, 1);
  sendColoured(0, 8, Repeated(kSingleHorizontal, 79));
  sendColoured(0, 15, "@POS:25@@X0F[ DODEZAR INTERNAL CHATTER ]");
  moveCursor(sysopWindow.firstRow, 1);
}

void redrawWindow(const ChatWindow& w, int colour) {
  moveCursor(w.firstRow, 1);
  for (const Str& l : w.lines) sendColouredLine(0, colour, typedText(l) + escape("K"));
}

void clearWindow(ChatWindow& w) {
  w.reset();
  redrawWindow(w, 7);
  moveCursor(w.firstRow, 1);
}

void scrollWindow(ChatWindow& w) {
  for (int i = 0; i + 1 < kWindowLines; ++i) w.lines[i] = w.lines[i + 1];
  w.lines[kWindowLines - 1] = Str();
  redrawWindow(w, w.colour);
  w.line = kWindowLines;
}

struct KeyCharacter {
  int key;
  char character;
};
// The cursor keys stand for what they do on a typewriter.
constexpr KeyCharacter kCursorCharacters[] = {{kKeyUp, kKeyNul}, {kKeyDown, kKeyEnter}, {kKeyRight, kKeySpace}, {kKeyLeft, kKeyBackspace}};

// The character a key types; 0 for an extended key that types none (Del, Home, ...).
char characterOf(int key) {
  for (const KeyCharacter& k : kCursorCharacters)
    if (k.key == key) return k.character;
  return key >= kKeyExtended ? char{kKeyNul} : static_cast<char>(key);
}

// Control characters other than Enter and Backspace are refused: what one side types must not
// drive the other side's terminal.
void putKey(ChatWindow& w, int key) {
  const char c = characterOf(key);
  if (c != kKeyEnter && c != kKeyBackspace && !IsInertCharacter(c)) return;
  placeCursor(w);
  sendColoured(0, w.colour, Str::ofChar(c));
  Str& text = w.current();
  if (c != kKeyLineFeed && c != kKeyEnter && c != kKeyEscape && text.length() < kLineCapacity) text += c;
  if (c == kKeyBackspace) {
    sendColoured(0, 15, " \b");
    w.column = std::max(0, w.column - 2);
    text.setLength(text.length() - 2);
  }
  ++w.column;
  if (w.column >= kWrapColumn || c == kKeyEnter) {
    ++w.line;
    w.column = 1;
    if (w.line > kWindowLines) scrollWindow(w);
  }
  placeCursor(w);
}

void openWhosOnline(ChatWindow& w) {
  sendText("\b\b\b\b");
  Str& text = w.current();
  text.setLength(text.length() - 4);
  w.column = std::max(1, w.column - 4);
  hook::whosOnline();
}

}  // namespace

void SysopChat() {
  if (sysopChatRunning) return;
  buildChatScreen();
  for (;;) {
    while (!remoteKeyReady() && !localKeyPressed() && !sysopKeyboardGone()) waitInterruptible(300);
    if (sysopKeyboardGone() && !localKeyPressed()) break;  // the sysop's side has gone: as Escape
    int key = GetKey();
    const bool local = lastKeyLocal;
    const int low = key & 0xFF;
    if (low != kKeyNone && low != kKeyEscape) putKey(local ? sysopWindow : callerWindow, key);

    if (holds(callerWindow, "/WHO")) {
      openWhosOnline(callerWindow);
    } else if (holds(sysopWindow, "/WHO")) {
      openWhosOnline(sysopWindow);
    }
    bool leave = local && key == kKeyEscape;
    if (holds(sysopWindow, "/QUIT") || holds(callerWindow, "/STOPTHIS")) leave = true;
    if (holds(sysopWindow, "/CLR") || (local && key == kKeyCtrlW)) clearWindow(sysopWindow);
    if (holds(callerWindow, "/CLR") || (!local && key == kKeyCtrlW)) clearWindow(callerWindow);
    if (holds(sysopWindow, "/CLS")) {
      buildChatScreen();
      continue;
    }
    if (leave) break;
  }
  sysopChatRunning = false;
}
