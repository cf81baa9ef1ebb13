// What reaches the caller, byte for byte, and what the local screen shows, for the output path,
// colour changes, cursor moves, saved screens, the key primitives and the line editor.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "support/terminal_support.h"
#include "toolbox/toolbox.h"

namespace {

using terminal_test::TerminalTest;

// The escape byte as a std::string, so the expected sequences in the saved-screen tests can be
// joined with + from plain literals.
const std::string kEsc = "\x1b";

// ---- Colour changes ------------------------------------------------------------------------

struct ColourCase {
  const char* name;
  const char* before;  // sent first to set up the known colours; nullptr: undetermined
  // The colours handed to sendColoured; only their low four bits count, so background 16 and
  // foreground 30 in the last case act as 0 and 14 and give attribute 0x0E.
  int bg, fg;
  const char* text;
  const char* expected;  // bytes on the line
  uint8_t attribute;     // local attribute afterwards
};
// Lets gtest name a failing case by its description instead of dumping the raw escape bytes.
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }


// Each case primes the known colours with `before`, then expects only the differing part on the
// line. For example, from 1;33;44 (bright yellow on blue) to background 4 and foreground 14, the
// foreground is unchanged, so only ESC[41m goes out, and the attribute becomes 4 << 4 | 14 = 0x4E.
const ColourCase kColourCases[] = {
    {"undetermined grey on black sends the foreground only", nullptr, 0, 7, "Hi", "\x1b[0;37mHi", 0x07},
    {"undetermined bright colours send both parts", nullptr, 1, 15, "", "\x1b[1;37;44m", 0x1F},
    {"grey on blue to light red on black", "\x1b[0;37;44m", 0, 12, "", "\x1b[1;31;40m", 0x0C},
    {"the same colours again send no sequence", "\x1b[0;37;44m", 1, 7, "x", "x", 0x17},
    {"yellow on blue to yellow on red sends the background only", "\x1b[1;33;44m", 4, 14, "", "\x1b[41m", 0x4E},
    {"a dark foreground already makes the background black", "\x1b[0;37;44m", 0, 2, "", "\x1b[0;32m", 0x02},
    {"a dark foreground on a colour sends both", "\x1b[0;37m", 3, 4, "", "\x1b[0;31;46m", 0x34},
    {"a bright foreground keeps the background", "\x1b[0;37;44m", 1, 14, "", "\x1b[1;33m", 0x1E},
    {"a background of 8 to 15 blinks", "\x1b[0;37m", 9, 15, "", "\x1b[1;37;44;5m", 0x9F},
    {"blink is turned off by a reset", "\x1b[1;37;44;5m", 1, 15, "", "\x1b[0;1;37;44m", 0x1F},
    {"blink off to grey on black is a reset alone", "\x1b[0;37;44;5m", 0, 7, "", "\x1b[0m", 0x07},
    {"colours out of range use their low four bits", "\x1b[0;37m", 16, 30, "", "\x1b[1;33m", 0x0E},
};

class ColourChange : public TerminalTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourChange, SendsOnlyWhatDiffers) {
  const ColourCase& c = GetParam();
  // Sending the primer through sendText lets both the line and the local attribute learn the
  // colours; with nullptr the fixture's starting, undetermined colours stay.
  if (c.before) sendText(c.before);
  // Cleared so only what sendColoured produced is compared.
  line.output.clear();
  sendColoured(c.bg, c.fg, c.text);
  EXPECT_EQ(line.output, c.expected);
  // The local attribute and the tracked colours must agree: foreground is the low nibble,
  // background the high one, so 0x9F splits into foreground 15 and background 9.
  EXPECT_EQ(platform::consoleAttribute(), c.attribute);
  EXPECT_EQ(terminal.currentForeground, c.attribute & 0x0F);
  EXPECT_EQ(terminal.currentBackground, c.attribute >> 4);
}

// gtest test names allow only letters, digits and underscores, so every other character of the
// description becomes '_'.
INSTANTIATE_TEST_SUITE_P(Cases, ColourChange, ::testing::ValuesIn(kColourCases),
                         [](const auto& tested) {
                           std::string name;
                           for (const char* p = tested.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// setColours on its own makes the same minimal change as sendColoured with empty text.
TEST_F(TerminalTest, SetColoursFromYellowOnBlueToYellowOnRedSendsTheBackgroundOnly) {
  sendText("\x1b[1;33;44m");
  line.output.clear();
  setColours(4, 14);
  EXPECT_EQ(line.output, "\x1b[41m");
}

TEST_F(TerminalTest, ColouredLineEndsWithCrLf) {
  sendColouredLine(0, 12, "WAKE UP!");
  EXPECT_EQ(line.output, "\x1b[1;31;40mWAKE UP!\r\n");
  EXPECT_EQ(screenText(1, 1, 8), "WAKE UP!");
  EXPECT_EQ(attributeAt(1, 1), 0x0C);
  // The CR LF moved the local cursor to the start of row 2.
  EXPECT_EQ(platform::consoleWhereY(), 2);
}

// ---- The output path ---------------------------------------------------------------------------

TEST_F(TerminalTest, RemoteSendTextDrawsTheSameBytesItSends) {
  // Zeroed so the check below shows that one sendText call advances the counter by exactly one.
  supervision.tickCounter = 0;
  sendText("\x1b[1;32;41mHello");
  EXPECT_EQ(line.output, "\x1b[1;32;41mHello");
  EXPECT_EQ(screenText(1, 1, 5), "Hello");
  // The bright green on red in the sequence is read back from the drawn cell as foreground 10,
  // background 4.
  EXPECT_EQ(attributeAt(1, 1), 0x4A);
  EXPECT_EQ(terminal.currentForeground, 10);
  EXPECT_EQ(terminal.currentBackground, 4);
  EXPECT_EQ(supervision.tickCounter, 1u);
}

TEST_F(TerminalTest, LocalModeSendsNothingToTheLine) {
  // In local mode text is still drawn on the local screen; only the line stays silent.
  session.localMode = true;
  sendColoured(0, 14, "local");
  EXPECT_EQ(line.output, "");
  EXPECT_EQ(screenText(1, 1, 5), "local");
  EXPECT_EQ(attributeAt(1, 1), 0x0E);
}

// A captureless hook cannot hold state, so the record of what each call saw lives at namespace
// scope.
std::vector<bool> expansionSeen;
// Returns the text unchanged while expansion is off, otherwise upper-cases ASCII letters, so its
// effect is visible on both screens.
Str upperCaseHook(const Str& text) {
  expansionSeen.push_back(terminal.macroExpansionEnabled);
  if (!terminal.macroExpansionEnabled) return text;
  Str out = text;
  // Str positions run from 1 to length, as the loop bounds show.
  for (int i = 1; i <= out.length(); ++i)
    if (out.at(i) >= 'a' && out.at(i) <= 'z') out.at(i) = static_cast<char>(out.at(i) - 32);
  return out;
}

TEST_F(TerminalTest, MacroExpansionReachesBothScreensAndIsOffOnlyForTheColourSequence) {
  expansionSeen.clear();
  sessionHooks().expandMacros = upperCaseHook;
  sendColoured(0, 7, "menu");
  EXPECT_EQ(line.output, "\x1b[0;37mMENU");
  EXPECT_EQ(screenText(1, 1, 4), "MENU");
  // Two calls: the colour sequence with expansion off, then the text with it on; one expanded
  // result reaches both the line and the screen.
  EXPECT_EQ(expansionSeen, (std::vector<bool>{false, true}));
  EXPECT_TRUE(terminal.macroExpansionEnabled);
}

TEST_F(TerminalTest, MoveCursorSendsRowAndColumnInDecimal) {
  // Row comes first in the sequence, while consoleWhereX reports the column.
  moveCursor(5, 12);
  EXPECT_EQ(line.output, "\x1b[5;12f");
  EXPECT_EQ(platform::consoleWhereX(), 12);
  EXPECT_EQ(platform::consoleWhereY(), 5);
}

TEST_F(TerminalTest, ClearScreenResetsColoursAndClearsTheWindowOnly) {
  // Row 25 lies outside the cleared window, so this S must survive clearScreen.
  platform::textScreen().cells[platform::cellOffset(1, 25)] = 'S';
  sendText("\x1b[44mtext");
  line.output.clear();
  clearScreen();
  EXPECT_EQ(line.output, "\x1b[0m\x1b[2J\x1b[H");
  EXPECT_EQ(screenText(1, 1, 4), "    ");
  EXPECT_EQ(attributeAt(1, 1), 0x07);
  EXPECT_EQ(screenText(1, 25, 1), "S");
  EXPECT_EQ(platform::consoleWhereX(), 1);
  EXPECT_EQ(platform::consoleWhereY(), 1);
}

// ---- Saved screens ------------------------------------------------------------------------------

TEST_F(TerminalTest, PopScreenRedrawsRowByRowWithColourChangesOnly) {
  // Builds rows that exercise each redraw choice: a reset after AB, far-right text on row 2, an
  // inner gap and a blue blank on row 3, and a lone cell on row 24.
  sendText("\x1b[1;33;44mAB\x1b[0m");
  moveCursor(2, 1);
  sendText("\x1b[0;32mrow two");
  moveCursor(2, 75);
  sendText("\x1b[0;31;46mright\x1b[0m");
  moveCursor(3, 20);
  sendText("\x1b[0;32mmid    gap \x1b[44m ");
  moveCursor(24, 78);
  sendText("\x1b[0;35mzz");
  moveCursor(7, 9);
  pushScreen();
  EXPECT_EQ(terminal.screenDepth, 1);
  // Overwrites the whole screen so that the pop has to redraw everything.
  sendText("\x1b[45m\x1b[2Jsomething else");
  line.output.clear();

  // Worked case: "row two" leaves the cursor at column 8, and "right" starts at 75, so the move is
  // 75 - 8 = 67 columns, ESC[67C. The four blanks inside "mid    gap " are sent as spaces.
  popScreen();

  // Rows start with CR LF where the cursor is sure to be in the row above, with a position where
  // the row before ended in column 80 or blank rows lie between; blanks on black are crossed
  // with a move (spaces for up to four), trailing ones are never sent.
  const std::string expected = kEsc + "[0m" + kEsc + "[2J" + kEsc + "[H" + kEsc + "[1;33;44mAB" + "\r\n" +
                               kEsc + "[0;32mrow two" + kEsc + "[67C" + kEsc + "[0;31;46mright" + kEsc + "[3;20H" +
                               kEsc + "[0;32mmid    gap " + kEsc + "[44m " + kEsc + "[24;78H" + kEsc + "[0;35mzz" +
                               kEsc + "[7;9f";
  EXPECT_EQ(line.output, expected);
  EXPECT_EQ(screenText(1, 1, 3), "AB ");
  EXPECT_EQ(attributeAt(1, 1), 0x1E);
  EXPECT_EQ(screenText(75, 2, 6), "right ");
  EXPECT_EQ(screenText(20, 3, 12), "mid    gap  ");
  // The blue blank keeps the green foreground: background 1, foreground 2.
  EXPECT_EQ(attributeAt(31, 3), 0x12);
  EXPECT_EQ(screenText(78, 24, 3), "zz ");
  EXPECT_EQ(platform::consoleWhereX(), 9);
  EXPECT_EQ(platform::consoleWhereY(), 7);
  EXPECT_EQ(terminal.screenDepth, 0);
  // Expansion is back on once the redraw is done.
  EXPECT_TRUE(terminal.macroExpansionEnabled);
}

TEST_F(TerminalTest, PopScreenRedrawsBlinkAndNeverSendsAControlByteFromACell) {
  uint8_t* cells = platform::textScreen().cells;
  cells[platform::cellOffset(1, 1)] = 11;  // a vertical tab would clear both screens
  cells[platform::cellOffset(2, 1)] = 'Z';
  // Attribute 0x9E is background 9, foreground 14, which the redraw sends as 1;33;44;5.
  cells[platform::cellOffset(2, 1) + 1] = 0x9E;  // blinking yellow on blue
  cells[platform::cellOffset(3, 1)] = 27;
  cells[platform::cellOffset(3, 1) + 1] = 0x17;  // shown as a space on blue
  cells[platform::cellOffset(4, 1)] = 0;         // a terminal would drop a NUL without moving on
  cells[platform::cellOffset(4, 1) + 1] = 0x17;
  cells[platform::cellOffset(5, 1)] = 'z';
  pushScreen();
  line.output.clear();

  popScreen();

  // Every control-byte cell goes out as a space. Leaving blink needs a reset first, hence
  // ESC[0;44m before the two blanks on blue.
  const std::string expected = kEsc + "[0m" + kEsc + "[2J" + kEsc + "[H" + " " + kEsc + "[1;33;44;5mZ" + kEsc +
                               "[0;44m  " + kEsc + "[40mz" + kEsc + "[1;1f";
  EXPECT_EQ(line.output, expected);
  // After the redraw, the local cells that held control bytes show spaces but keep their
  // attributes.
  EXPECT_EQ(screenText(1, 1, 5), " Z  z");
  EXPECT_EQ(attributeAt(2, 1), 0x9E);
  EXPECT_EQ(attributeAt(3, 1), 0x17);
}

TEST_F(TerminalTest, PopScreenNeverLetsAnAtSignStartAColourCode) {
  // This hook would collapse "@X1E" into "!", so the redraw must keep the at sign from being read
  // as a code; all 16 cells must come back as they were.
  sessionHooks().expandMacros = [](const Str& text) { return ReplaceCode(text, "@X1E", "!"); };
  uint8_t* cells = platform::textScreen().cells;
  const char shown[] = "mail@X1E.example";
  for (int i = 0; shown[i]; ++i) cells[platform::cellOffset(1 + i, 1)] = static_cast<uint8_t>(shown[i]);
  pushScreen();
  popScreen();
  EXPECT_EQ(screenText(1, 1, 16), shown);
}

// ESC "[2J" does not move the cursor on the xterm family: whatever clears the caller's screen,
// a home follows before anything is drawn.
TEST_F(TerminalTest, AHomeFollowsEveryClearBeforeTheNextCharacter) {
  // Counts ESC[2J clears and fails if a printable byte (0x20 or above) arrives while a clear still
  // owes a home. ESC[H or ESC[f with no parameters, "1" or "1;1" pays it; CR and LF are allowed in
  // between.
  auto clearsFollowedByHome = [](const std::string& bytes, int& clears) {
    clears = 0;
    bool homeOwed = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t end = i + 2;
        while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) ++end;
        // An unterminated sequence at the end stops the scan and counts as passing.
        if (end >= bytes.size()) break;
        const std::string params = bytes.substr(i + 2, end - i - 2);
        if (bytes[end] == 'J' && params == "2") {
          ++clears;
          homeOwed = true;
        }
        if ((bytes[end] == 'H' || bytes[end] == 'f') && (params.empty() || params == "1;1" || params == "1")) homeOwed = false;
        // Skips past the final byte of the sequence.
        i = end;
      } else if (static_cast<unsigned char>(bytes[i]) >= 0x20 && homeOwed) {
        return false;
      }
    }
    return true;
  };
  // Captureless lambdas convert to the plain function pointers in `draw`; `clears` is how many
  // clears each drawing must contain.
  struct {
    const char* what;
    void (*draw)();
    int clears;
  } cases[] = {
      {"clearScreen", [] { clearScreen(); sendText("text"); }, 1},
      {"a clear inside a text, as a display file or @CLS@ sends it",
       [] { sendText("a\x1b[0m\x1b[2Jb\x1b[2J\x1b[1;1Hc"); }, 2},
      {"a vertical tab, which clears both screens", [] { sendText("a\x0B" "b"); }, 1},
      {"a restored screen", [] { sendText("saved"); pushScreen(); popScreen(); sendText("more"); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    line.output.clear();
    // Starts away from home on the local screen before each drawing.
    platform::consoleGotoXY(30, 12);
    c.draw();
    int clears = 0;
    EXPECT_TRUE(clearsFollowedByHome(line.output, clears)) << line.output;
    EXPECT_EQ(clears, c.clears);
  }
}

// Six pushes bring the depth to 6, but the sixth screen is not kept. Its pop sends nothing and
// leaves "7" showing; the next five pops restore levels 5 down to 1.
TEST_F(TerminalTest, BeyondFiveLevelsAPushIsCountedAndItsPopLeavesTheScreen) {
  for (char level = '1'; level <= '6'; ++level) {
    moveCursor(1, 1);
    sendText(Str::ofChar(level));
    pushScreen();
  }
  moveCursor(1, 1);
  sendText("7");
  EXPECT_EQ(terminal.screenDepth, 6);

  line.output.clear();
  popScreen();
  EXPECT_EQ(line.output, "");
  EXPECT_EQ(screenText(1, 1, 1), "7");
  for (char level = '5'; level >= '1'; --level) {
    popScreen();
    EXPECT_EQ(screenText(1, 1, 1), std::string(1, level));
  }
  EXPECT_EQ(terminal.screenDepth, 0);

  line.output.clear();
  // With nothing saved, a pop sends nothing and the depth stays at 0.
  popScreen();  // nothing saved
  EXPECT_EQ(line.output, "");
  EXPECT_EQ(terminal.screenDepth, 0);
}

// The local copy covers every cell, row 25 included, plus the cursor, and adds nothing to the
// line.
TEST_F(TerminalTest, LocalScreenCopyRestoresAllRowsAndTheCursorWithoutSending) {
  sendText("\x1b[1;36mcaller's screen");
  platform::textScreen().cells[platform::cellOffset(1, 25)] = 'S';
  platform::TextScreen before = platform::textScreen();
  saveLocalScreen();
  // Overwrites characters and attributes alike, so the comparison catches any cell that is not
  // restored.
  std::memset(platform::textScreen().cells, 'x', platform::kScreenBytes);
  platform::textScreen().cursorColumn = 40;
  platform::textScreen().cursorRow = 25;
  restoreLocalScreen();
  EXPECT_EQ(std::memcmp(platform::textScreen().cells, before.cells, platform::kScreenBytes), 0);
  EXPECT_EQ(platform::textScreen().cursorColumn, before.cursorColumn);
  EXPECT_EQ(platform::textScreen().cursorRow, before.cursorRow);
  EXPECT_EQ(line.output, "\x1b[1;36mcaller's screen");
}

// ---- Key primitives -------------------------------------------------------------------------------

TEST_F(TerminalTest, ReadLocalKeyGivesTimeBackWhileItWaits) {
  // The extended key arrives at the third idle quantum, so readLocalKey has to keep yielding until
  // then.
  idle.onQuantum = [this] {
    if (idle.quanta() == 3) platform::keyboardPush({0, 72});
  };
  EXPECT_FALSE(localKeyPressed());
  // An extended key reads as 0 first, and its scan code comes on the next call.
  EXPECT_EQ(readLocalKey(), 0);
  EXPECT_GE(idle.quanta(), 3);
  EXPECT_EQ(readLocalKey(), 72);  // the scan code of the extended key
  // For an ordinary key only the character is returned, not the scan code.
  platform::keyboardPush({'q', 16});
  EXPECT_TRUE(localKeyPressed());
  EXPECT_EQ(readLocalKey(), 'q');
}

TEST_F(TerminalTest, RemoteKeyReadyIsFalseInLocalMode) {
  line.type("a");
  EXPECT_TRUE(remoteKeyReady());
  // Local mode hides a byte that is waiting on the line.
  session.localMode = true;
  EXPECT_FALSE(remoteKeyReady());
  session.localMode = false;
  line.purgeInput();
  EXPECT_FALSE(remoteKeyReady());
}

TEST_F(TerminalTest, ReadRemoteKeyWaitsForTheLineAndMarksActivity) {
  clock.set(12, 0, 0);
  startSupervisionClocks();
  // Set far in the past so that the new stamp is unmistakable.
  supervision.lastActivity = -100;
  idle.onQuantum = [this] {
    if (idle.quanta() == 250) line.type("k");
  };
  EXPECT_EQ(readRemoteKey(), 'k');
  EXPECT_GE(idle.quanta(), 250);
  // The stamp is in whole seconds of the fake clock since startSupervisionClocks, which the quanta
  // spent waiting advanced.
  EXPECT_EQ(supervision.lastActivity, 2);  // seconds since the session's clocks started
}

// ---- The line editor ------------------------------------------------------------------------------

platform::KeyPair key(char c) { return {static_cast<uint8_t>(c), 0}; }
// Extended keys carry character 0 and a scan code, matching what readLocalKey reports.
platform::KeyPair extended(uint8_t scan) { return {0, scan}; }
const platform::KeyPair kHome = extended(71), kLeft = extended(75), kRight = extended(77), kEnd = extended(79),
                        kDelete = extended(83), kBackspace = key(8), kEnter = key(13), kEscape = key(27);

struct EditCase {
  const char* name;
  const char* initial;
  int maxLength;
  std::vector<platform::KeyPair> keys;
  const char* result;
  const char* screen;  // the 12 cells from the field's first column
  // The local cursor after Enter or Escape; for example, typing "abc" from column 10 leaves it at
  // 10 + 3 = 13.
  int cursorColumn;
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }


// The field is at column 10 of row 5, drawn beforehand as dots in white on blue.
const EditCase kEditCases[] = {
    {"typing_into_an_empty_field", "", 10, {key('a'), key('b'), key('c'), kEnter}, "abc", "abc.........", 13},
    {"delete_at_home_blanks_the_freed_cell", "hello", 10, {kHome, kDelete, kEnter}, "ello", "ello........", 10},
    {"backspace_in_the_middle", "hello", 10, {kLeft, kLeft, kBackspace, kEnter}, "helo", "helo........", 12},
    {"a_full_field_ignores_characters_but_edits",
     "0123456789",
     10,
     {key('x'), kBackspace, kLeft, kDelete, kEnd, key('y'), kEnter},
     "01234567y",
     "01234567y...",
     19},
    {"escape_returns_the_initial_text", "abc", 10, {key('d'), kBackspace, kBackspace, kEscape}, "abc", "ab..........",
     12},
    {"cursor_keys_stay_inside_the_text",
     "ab",
     10,
     {kRight, kRight, kHome, kLeft, key('x'), kEnd, key('y'), kEnter},
     "xaby",
     "xaby........",
     14},
    {"control_bytes_are_inserted", "", 10, {key(1), key('a'), kEnter}, "\x01" "a", "\x01" "a..........", 12},
    {"other_extended_keys_do_nothing", "ab", 10, {extended(72), extended(59), kEnter}, "ab", "ab..........", 12},
    {"a_zero_length_field_takes_nothing", "", 0, {key('a'), kEnter}, "", "............", 10},
};

class EditLine : public TerminalTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditLine, EditsOnTheLocalScreenOnly) {
  const EditCase& c = GetParam();
  uint8_t* cells = platform::textScreen().cells;
  // Fills 20 columns with dots in 0x1F, so the test can see that cells past the field keep their
  // fill and that editing never alters attributes.
  for (int column = 10; column < 30; ++column) {
    cells[platform::cellOffset(column, 5)] = '.';
    cells[platform::cellOffset(column, 5) + 1] = 0x1F;
  }
  // ASSERT because keyboardPush reports whether the key fit; a dropped key would leave the editor
  // waiting.
  for (const auto& k : c.keys) ASSERT_TRUE(platform::keyboardPush(k));

  // Full-field trace: 'x' is ignored at 10 of 10, Backspace drops '9', Left steps onto '8', Delete
  // removes it, and End then 'y' give "01234567y" with the cursor at 19.
  const Str result = editLine(10, 5, c.maxLength, c.initial, '.');

  // Escape returns the initial text, but the screen keeps the edited cells.
  EXPECT_EQ(result.str(), c.result);
  EXPECT_EQ(screenText(10, 5, 12), c.screen);
  for (int column = 10; column < 30; ++column) EXPECT_EQ(attributeAt(column, 5), 0x1F);
  EXPECT_EQ(platform::textScreen().cursorColumn, c.cursorColumn);
  EXPECT_EQ(platform::textScreen().cursorRow, 5);
  // The editor works on the local screen alone.
  EXPECT_EQ(line.output, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, EditLine, ::testing::ValuesIn(kEditCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
