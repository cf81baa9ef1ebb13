// The local ANSI interpreter: draws the bytes sent to the caller on the local screen's text
// window, so that the sysop sees what the caller sees. A small state machine: the transitions
// are the table below, the effects a handful of actions on the console.
#include <array>

#include "platform/console.h"
#include "session/session.h"

namespace {

enum State : uint8_t { kText = 0, kEscape = 1, kSequence = 2 };

enum Action : uint8_t {
  kPrint,             // the byte goes to the console's character output
  kNothing,           // the byte is consumed without effect
  kTab,               // eight spaces, not a move to a tab stop
  kVerticalTab,       // clears both screens (the caller's too)
  kFormFeed,          // background black, cursor home; nothing cleared
  kStartSequence,     // ESC "[": a new parameter string
  kCollect,           // a digit or ";" of the parameter string
  kCursorPosition,
  kCursorUp,
  kCursorDown,
  kCursorForward,
  kCursorBack,
  kClearWindow,
  kClearToEndOfLine,
  kGraphicRendition,
  kSaveCursor,
  kRestoreCursor,
};

struct Transition {
  Action action;
  State next;
};

using TransitionTable = std::array<std::array<Transition, 256>, 3>;

constexpr TransitionTable makeTransitions() {
  TransitionTable t{};
  for (int c = 0; c < 256; ++c) {
    t[kText][c] = {kPrint, kText};
    t[kEscape][c] = {kNothing, kText};    // ESC then anything but "[": both bytes dropped
    t[kSequence][c] = {kNothing, kText};  // an unknown final byte ends the sequence unheard
  }
  t[kText][7] = {kNothing, kText};  // BEL: no sound
  t[kText][9] = {kTab, kText};
  t[kText][11] = {kVerticalTab, kText};
  t[kText][12] = {kFormFeed, kText};
  t[kText][27] = {kNothing, kEscape};

  t[kEscape]['['] = {kStartSequence, kSequence};

  for (int c = '0'; c <= '9'; ++c) t[kSequence][c] = {kCollect, kSequence};
  t[kSequence][';'] = {kCollect, kSequence};
  t[kSequence]['?'] = {kNothing, kSequence};
  constexpr struct {
    char final;
    Action action;
  } finals[] = {
      {'H', kCursorPosition}, {'f', kCursorPosition}, {'A', kCursorUp},         {'B', kCursorDown},
      {'C', kCursorForward},  {'D', kCursorBack},     {'J', kClearWindow},      {'K', kClearToEndOfLine},
      {'m', kGraphicRendition}, {'s', kSaveCursor},   {'u', kRestoreCursor},
  };
  for (auto f : finals) t[kSequence][static_cast<uint8_t>(f.final)] = {f.action, kText};
  return t;
}

constexpr TransitionTable kTransitions = makeTransitions();

struct AnsiInterpreter {
  State state = kText;
  Str params;  // digits and ";" only; past 255 characters the rest of a sequence is dropped
  uint8_t savedColumn = 0;
  uint8_t savedRow = 0;
};
AnsiInterpreter ansi;

// A parameter is capped: anything beyond the 80 x 25 screen means the same, and the cap keeps
// a flood of digits from overflowing the sum with the cursor position.
constexpr int kParameterCap = 9999;

// Takes the number before the next ";" (0 when empty) and moves past that ";".
int takeParameter(const Str& params, int& pos) {
  int value = 0;
  while (pos < params.length() && params.data()[pos] != ';') {
    value = value * 10 + (params.data()[pos] - '0');
    if (value > kParameterCap) value = kParameterCap;
    ++pos;
  }
  if (pos < params.length()) ++pos;  // the ";"
  return value;
}

int takeCount(const Str& params, int& pos) {
  int n = takeParameter(params, pos);
  return n == 0 ? 1 : n;
}

// Console positions outside the window (row 25 during the session) are not applied.
void moveTo(int column, int row) { platform::consoleGotoXY(column, row); }

constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

uint8_t applyRendition(uint8_t a, int code) {
  if (code == 0) return 0x07;
  if (code == 1) return a | 0x08;
  if (code == 5) return a | 0x80;
  if (code == 7) {
    a &= 0xF7;
    return static_cast<uint8_t>((a & 0x80) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
  }
  if (code >= 30 && code <= 37) return static_cast<uint8_t>((a & 0xF8) | kAnsiToPc[code - 30]);
  if (code >= 40 && code <= 47) return static_cast<uint8_t>((a & 0x8F) | (kAnsiToPc[code - 40] << 4));
  return a;
}

void selectGraphicRendition() {
  uint8_t a = platform::consoleAttribute();
  if (ansi.params.empty()) {
    a = applyRendition(a, 0);
  } else {
    int pos = 0;
    while (pos < ansi.params.length()) a = applyRendition(a, takeParameter(ansi.params, pos));
  }
  platform::consoleSetAttribute(a);
}

void perform(Action action, uint8_t c) {
  int pos = 0;
  const int column = platform::consoleWhereX();
  const int row = platform::consoleWhereY();
  switch (action) {
    case kPrint:
      platform::consoleWrite(static_cast<char>(c));
      break;
    case kNothing:
    case kCollect:
    case kStartSequence:
      break;
    case kTab:
      platform::consoleWrite("        ");
      break;
    case kVerticalTab:
      clearScreen();
      break;
    case kFormFeed:
      platform::consoleSetAttribute(platform::consoleAttribute() & 0x8F);
      moveTo(1, 1);
      break;
    case kCursorPosition: {
      int newRow = takeCount(ansi.params, pos);
      int newColumn = takeCount(ansi.params, pos);
      moveTo(newColumn > 80 ? 80 : newColumn, newRow > 25 ? 25 : newRow);
      break;
    }
    case kCursorUp: {
      int r = row - takeCount(ansi.params, pos);
      moveTo(column, r < 1 ? 1 : r);
      break;
    }
    case kCursorDown: {
      int r = row + takeCount(ansi.params, pos);
      moveTo(column, r > 25 ? 25 : r);
      break;
    }
    case kCursorForward: {
      int col = column + takeCount(ansi.params, pos);
      moveTo(col > 80 ? 80 : col, row);
      break;
    }
    case kCursorBack: {
      int col = column - takeCount(ansi.params, pos);
      moveTo(col < 1 ? 1 : col, row);
      break;
    }
    case kClearWindow:
      platform::consoleClearWindow();
      break;
    case kClearToEndOfLine:
      platform::consoleClearToEndOfLine();
      break;
    case kGraphicRendition:
      selectGraphicRendition();
      break;
    case kSaveCursor:
      ansi.savedColumn = static_cast<uint8_t>(column);
      ansi.savedRow = static_cast<uint8_t>(row);
      break;
    case kRestoreCursor:
      moveTo(ansi.savedColumn, ansi.savedRow);
      break;
  }
}

}  // namespace

void interpretLocal(const Str& text) {
  for (int i = 1; i <= text.length(); ++i) {
    const uint8_t c = text.byteAt(i);
    // Read afresh for every byte: the vertical tab sends through this interpreter again.
    const Transition t = kTransitions[ansi.state][c];
    if (t.action == kStartSequence) ansi.params = Str();
    if (t.action == kCollect) ansi.params += static_cast<char>(c);
    const State from = ansi.state;
    ansi.state = t.next;
    perform(t.action, c);
    if (from == kSequence && t.next == kText) ansi.params = Str();
  }
}

void resetAnsiInterpreter() { ansi = AnsiInterpreter{}; }
