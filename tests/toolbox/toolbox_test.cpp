/*
 * Tests the toolbox's text helpers, its clock readings and its screen writes. Most tests are case
 * tables run in a loop, with each failure reported alongside its input. The ReplaceCode table
 * copies each case's extra into the global extraWidth, and its fixture sets it back to 0
 * afterwards. ToolboxClock installs a FakeClock through platform::setClock and removes it after
 * each test. ToolboxScreen resets the platform console before and after each test and reads
 * character and attribute bytes straight out of textScreen().
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fake/fake_clock.h"
#include "toolbox/toolbox.h"

namespace {

std::string esc(const std::string& s) { return "\x1b" + s; }
std::string repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// One ReplaceCode case; extra is copied into the global extraWidth before the call.
struct ReplaceCase {
  const char* name;
  std::string text, code, value, expected;
  int32_t extra = 0;
};

class ReplaceCodeTable : public ::testing::TestWithParam<ReplaceCase> {
 protected:
  // extraWidth is global, so without this reset one case's value would carry into later tests.
  void TearDown() override { extraWidth = 0; }
};

TEST_P(ReplaceCodeTable, GivesExpectedText) {
  const ReplaceCase& c = GetParam();
  extraWidth = c.extra;
  EXPECT_EQ(ReplaceCode(c.text, c.code, c.value).str(), c.expected);
}

// Makes gtest print only the case name when a parameterised case fails.
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

// Codes may carry modifiers before the closing @: a width, R or C for alignment, and a case style.
// RightAligned leaves 10 - 3 = 7 spaces before "Bob". CentreAligned splits those 7 into 3 before
// and 4 after. Width 300 for left alignment is taken mod 256 = 44, so 41 spaces follow "Bob". The
// 300R and 300C cases fill exactly 255. ExtraWidth turns width 4 into 4 + 3 = 7. Codes without @
// delimiters are matched as plain text, ignoring case. The inserted value is not searched again.
INSTANTIATE_TEST_SUITE_P(
    Text, ReplaceCodeTable,
    ::testing::Values(
        ReplaceCase{"PlainCode", "Hello @name@!", "@NAME@", "Bob", "Hello Bob!"},
        ReplaceCase{"RightAligned", "Hello @NAME:10R@!", "@NAME@", "Bob", "Hello " + repeat(' ', 7) + "Bob!"},
        ReplaceCase{"UpperStyle", "Hello @NAME:U@!", "@NAME@", "Bob", "Hello BOB!"},
        ReplaceCase{"LowerCaseModifierDropped", "Hello @NAME:r@!", "@NAME@", "Bob", "Hello Bob!"},
        ReplaceCase{"ColonIsOptional", "[@NAME20R@]", "@NAME@", "Bob", "[" + repeat(' ', 17) + "Bob]"},
        ReplaceCase{"WidthCutsValue", "[@NAME:2@]", "@NAME@", "Bob", "[Bo]"},
        ReplaceCase{"CentreAligned", "[@NAME:10C@]", "@NAME@", "Bob", "[   Bob    ]"},
        ReplaceCase{"LaterModifierWins", "[@NAME:5RCDU@]", "@NAME@", "bob", "[ BOB ]"},
        ReplaceCase{"StyleE", "@NAME:E@", "@NAME@", "Jane Doe", "jaNe Doe"},
        ReplaceCase{"UnclosedCodeEatsRest", "Hi @NAME and more", "@NAME@", "Bob", "Hi "},
        ReplaceCase{"NameEndsText", "Hi @NAME", "@NAME@", "Bob", "Hi Bob"},
        ReplaceCase{"WidthWrapsModulo256ForLeft", "[@NAME:300@]", "@NAME@", "Bob", "[Bob" + repeat(' ', 41) + "]"},
        ReplaceCase{"Width300RightActsAs255", "@NAME:300R@", "@NAME@", "Bob", repeat(' ', 252) + "Bob"},
        ReplaceCase{"Width300CentreActsAs255", "@NAME:300C@", "@NAME@", "Bob", repeat(' ', 126) + "Bob" + repeat(' ', 126)},
        ReplaceCase{"ExtraWidthAddedToWidth", "[@NAME:4R@]", "@NAME@", "Bob", "[    Bob]", 3},
        ReplaceCase{"ExtraWidthNotAppliedWithoutWidth", "[@NAME@]", "@NAME@", "Bob", "[Bob]", 14},
        ReplaceCase{"EveryOccurrence", "@N@ and @n@", "@N@", "x", "x and x"},
        ReplaceCase{"EveryMacroOccurrence", "@NAME@-@name:5R@", "@NAME@", "Al", "Al-   Al"},
        ReplaceCase{"ValueHoldingItsOwnCodeEnds", "Hi @HANDLE@!", "@HANDLE@", "@HANDLE@", "Hi @HANDLE@!"},
        ReplaceCase{"PlainValueHoldingItsCodeEnds", "a/b/c", "/", "//", "a//b//c"},
        ReplaceCase{"PlainIgnoresCase", "Say aBc", "ABC", "x", "Say x"},
        ReplaceCase{"ShortAtCodeIsPlain", "a@@b", "@@", "-", "a-b"},
        ReplaceCase{"EmptyText", "", "@NAME@", "Bob", ""},
        ReplaceCase{"EmptyCodeChangesNothing", "abc", "", "x", "abc"},
        ReplaceCase{"GrowthKeepsFirst255", repeat('a', 250) + "@X@", "@X@", repeat('b', 20), repeat('a', 250) + repeat('b', 5)}),
    [](const ::testing::TestParamInfo<ReplaceCase>& tested) { return std::string(tested.param.name); });

// 99999999999 wraps in 32 bits to 1215752191, a left width of 255 (mod 256), and a short
// text is padded by at most 86 spaces.
TEST(Text, HugeWidthWrapsAsThirtyTwoBits) {
  EXPECT_EQ(ReplaceCode("[@NAME:99999999999@]", "@NAME@", "Bob").str(), "[Bob" + repeat(' ', 86) + "]");
  // 4294967295 wraps to -1: not a width, so the value goes in unaligned.
  EXPECT_EQ(ReplaceCode("[@NAME:4294967295R@]", "@NAME@", "Bob").str(), "[Bob]");
}

struct PatternCase {
  std::string text, pattern, value, expected;
};

TEST(Text, ReplaceAllIsCaseSensitiveAndEnds) {
  // Unlike ReplaceCode, ReplaceAll matches case-sensitively. The "aa" case shows that inserted
  // text is not searched again, and an empty pattern leaves the text as it is.
  const PatternCase cases[] = {
      {"aAaA", "a", "-", "-A-A"},
      {"", "a", "b", ""},
      {"abc", "", "x", "abc"},
      {"aa", "a", "aa", "aaaa"},
      {"x\\\\y", "\\\\", "\\", "x\\y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.value).str(), c.expected) << c.text << " / " << c.pattern;
}

TEST(Text, CountOccurrencesRemovesAndSearchesAgain) {
  // Each match is removed and the text searched again. "@@XX" loses its middle "@X" and leaves
  // another "@X", so it counts 2. "aaa" leaves a single "a" after one removal, so it counts 1.
  EXPECT_EQ(CountOccurrences("@@XX", "@X"), 2);
  EXPECT_EQ(CountOccurrences("abcabc", "abc"), 2);
  EXPECT_EQ(CountOccurrences("aaa", "aa"), 1);
  EXPECT_EQ(CountOccurrences("abc", ""), 0);
  EXPECT_EQ(CountOccurrences("abc", "x"), 0);
}

TEST(Text, CaseStylesTranslateLettersOnly) {
  // The tail holds digits, punctuation and two bytes above 0x7F, which every style leaves
  // unchanged.
  const std::string letters = "AbCdEfGhIjKlMnOpQrStUvWxYz 09!\x80\xe1";
  // E lowercases a, e, i, j, o and u and capitalises every other letter. S capitalises only a, e,
  // i, o and u. An unknown style such as 'x' returns the text unchanged.
  struct {
    char style;
    std::string expected;
  } cases[] = {
      {'U', "ABCDEFGHIJKLMNOPQRSTUVWXYZ 09!\x80\xe1"},
      {'D', "abcdefghijklmnopqrstuvwxyz 09!\x80\xe1"},
      {'E', "aBCDeFGHijKLMNoPQRSTuVWXYZ 09!\x80\xe1"},
      {'S', "AbcdEfghIjklmnOpqrstUvwxyz 09!\x80\xe1"},
      {'F', "aBCdEFghIJklMNopQRstUVwxYZ 09!\x80\xe1"},
      {'x', letters},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplyCaseStyle(letters, c.style).str(), c.expected) << c.style;
  EXPECT_EQ(UpperCase("mixed Case 1").str(), "MIXED CASE 1");
  // Control characters map to themselves in every table.
  for (char style : {'U', 'D', 'E', 'S', 'F'}) EXPECT_EQ(ApplyCaseStyle("\x01\x1f", style).str(), "\x01\x1f");
}

struct AlignCase {
  const char* what;
  Str (*align)(const Str&, int);
  std::string text;
  int width;
  std::string expected;
};

// Each wrapper casts the width to the type its function takes: 8 bits for AlignLeft and
// PadVisible, 16 bits for AlignCenter and AlignRight.
Str left(const Str& t, int w) { return AlignLeft(t, static_cast<uint8_t>(w)); }
Str centre(const Str& t, int w) { return AlignCenter(t, static_cast<uint16_t>(w)); }
Str right(const Str& t, int w) { return AlignRight(t, static_cast<uint16_t>(w)); }
Str pad(const Str& t, int w) { return PadVisible(t, static_cast<uint8_t>(w)); }

TEST(Text, AlignmentsPadAndCut) {
  // Centre 10 around "Bob" puts 3 spaces before and 4 after, and centre 4 puts its single space
  // after. Widths over 255 fill exactly 255 (127 + 1 + 127, and 254 + 1). Left padding stops at 86
  // spaces for "ab" and at 46 for 24 characters, whatever the width. With the colour codes not
  // counted, a single space brings the padded text to width 6.
  const AlignCase cases[] = {
      {"left", left, "Bob", 6, "Bob   "},
      {"left cut", left, "Bobby", 3, "Bob"},
      {"left short text gets 86", left, "ab", 200, "ab" + repeat(' ', 86)},
      {"left long text gets 46", left, repeat('x', 24), 200, repeat('x', 24) + repeat(' ', 46)},
      {"left zero", left, "Bob", 0, ""},
      {"centre", centre, "Bob", 10, "   Bob    "},
      {"centre one", centre, "Bob", 4, "Bob "},
      {"centre cut", centre, "Bobby", 2, "Bo"},
      {"centre over 255", centre, "a", 1000, repeat(' ', 127) + "a" + repeat(' ', 127)},
      {"right", right, "Bob", 5, "  Bob"},
      {"right cut", right, "Bobby", 2, "Bo"},
      {"right over 255", right, "a", 300, repeat(' ', 254) + "a"},
      {"pad plain", pad, "Menu", 6, "Menu  "},
      {"pad colour codes", pad, "@X1FMenu\x0b[0Ax", 6, "@X1FMenu\x0b[0Ax" + repeat(' ', 1)},
      {"pad short gets 100", pad, "a", 200, "a" + repeat(' ', 100)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.align(c.text, c.width).str(), c.expected) << c.what;
}

TEST(Text, NthWord) {
  // Words are split by runs of spaces. An n of 0 or below acts as 1. An n past the last word, or
  // text with no words, gives empty text.
  struct {
    std::string text;
    int n;
    std::string expected;
  } cases[] = {
      {"  copy  a b", 2, "a"}, {"copy", 3, ""},         {"  copy  a b", 1, "copy"},
      {"copy a", 0, "copy"},   {"copy a", -5, "copy"},  {"copy a b", 3, "b"},
      {"", 1, ""},             {"    ", 1, ""},         {"a b", 65535, ""},
      {repeat('w', 255), 1, repeat('w', 255)},          {"x " + repeat('w', 253), 2, repeat('w', 253)},
  };
  for (const auto& c : cases) EXPECT_EQ(NthWord(c.text, c.n).str(), c.expected) << "'" << c.text << "' " << c.n;
}

TEST(Text, NumbersToAndFromText) {
  EXPECT_EQ(NumberToText(0).str(), "0");
  EXPECT_EQ(NumberToText(-42).str(), "-42");
  EXPECT_EQ(NumberToText(INT32_MAX).str(), "2147483647");
  EXPECT_EQ(NumberToText(INT32_MIN).str(), "-2147483648");

  struct {
    std::string text;
    bool isNumber;
    int32_t value;
  } cases[] = {
      {"19200", true, 19200},      {"-12", true, -12},         {"+7", true, 7},
      {"  42", true, 42},          {"$1F", true, 31},          {"$1f", true, 31},
      {"$FFFFFFFF", true, -1},     {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},    {"99999999999", false, 0},  {"$123456789", false, 0},
      {"", false, 0},              {"-", false, 0},            {"$", false, 0},
      {"12a", false, 0},           {"4 ", false, 0},           {"ORUN", false, 0},
      {"$G0", false, 0},
  };
  for (const auto& c : cases) {
    // The 1234 start value shows that a failed TextToNumberChecked leaves its output untouched,
    // while TextToNumber returns 0 instead.
    int32_t value = 1234;
    EXPECT_EQ(TextToNumberChecked(c.text, value), c.isNumber) << c.text;
    EXPECT_EQ(value, c.isNumber ? c.value : 1234) << c.text;
    EXPECT_EQ(TextToNumber(c.text), c.value) << c.text;
  }
}

TEST(Text, TwoDigitForms) {
  // A leading zero is added only below 10, and longer numbers are never cut. TwoDigitText does the
  // same for text and turns empty text into "00".
  EXPECT_EQ(TwoDigits(7).str(), "07");
  EXPECT_EQ(TwoDigits(0).str(), "00");
  EXPECT_EQ(TwoDigits(42).str(), "42");
  EXPECT_EQ(TwoDigits(123).str(), "123");
  EXPECT_EQ(TwoDigitText("").str(), "00");
  EXPECT_EQ(TwoDigitText("5").str(), "05");
  EXPECT_EQ(TwoDigitText("12").str(), "12");
  EXPECT_EQ(TwoDigitText("1996").str(), "1996");
}

TEST(Text, Flags) {
  // Bit 0 is the leftmost character: 5 sets bits 0 and 2, which gives X in places 1 and 3.
  // FlagsInclude is true when every bit of the second argument is set in the first; 0x05 lacks bit
  // 1 of 0x07.
  EXPECT_EQ(FlagPicture(0).str(), "--------");
  EXPECT_EQ(FlagPicture(5).str(), "X-X-----");
  EXPECT_EQ(FlagPicture(0x80).str(), "-------X");
  EXPECT_TRUE(FlagsInclude(0x0F, 0x05));
  EXPECT_TRUE(FlagsInclude(0x00, 0x00));
  EXPECT_FALSE(FlagsInclude(0x05, 0x07));
}

TEST(Text, NormaliseDirectory) {
  // Forward slashes become backslashes, runs of separators collapse to one and a trailing
  // backslash is added, so even empty input gives "\".
  const std::pair<std::string, std::string> cases[] = {
      {"C:/BBS//NODE1", "C:\\BBS\\NODE1\\"},
      {"", "\\"},
      {"C:\\BBS\\", "C:\\BBS\\"},
      {"C:\\\\\\\\BBS", "C:\\BBS\\"},
      {"/srv/bbs", "\\srv\\bbs\\"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormaliseDirectory(in).str(), out) << in;
}

TEST(Text, ExpandCursorForward) {
  // Only an upper-case C with a count of 4 to 80 and no leading zero becomes spaces; [3C, [81C and
  // [04C are kept. Back-to-back sequences expand into one run: 4 + 40 = 44.
  const std::pair<std::string, std::string> cases[] = {
      {esc("[10C") + "x", repeat(' ', 10) + "x"},
      {esc("[3C") + "x", esc("[3C") + "x"},
      {esc("[4C") + esc("[40C"), repeat(' ', 44)},
      {esc("[5C"), repeat(' ', 5)},
      {esc("[80C"), repeat(' ', 80)},
      {esc("[81C"), esc("[81C")},
      {esc("[04C"), esc("[04C")},
      {esc("[10c"), esc("[10c")},
      {"\x1b[C", "\x1b[C"},  // three characters: returned unchanged
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ExpandCursorForward(in).str(), out) << in.substr(1);
}

TEST(Text, UnscrambleRestoresCompileTimeScrambledText) {
  // scrambled runs at compile time. The loop below checks that each stored byte differs from its
  // plain byte in the top bit, since their XOR is at least 0x80.
  static constexpr auto kStored = scrambled("Save changes (Y/N)? ");
  Str stored = kStored.str();
  EXPECT_NE(stored.str(), "Save changes (Y/N)? ");
  for (int i = 1; i <= stored.length(); ++i) EXPECT_GE(stored.byteAt(i) ^ static_cast<uint8_t>(
      std::string("Save changes (Y/N)? ")[static_cast<size_t>(i - 1)]), 0x80) << i;
  EXPECT_EQ(Unscramble(stored).str(), "Save changes (Y/N)? ");
  // Restarted for every call, and its own inverse.
  EXPECT_EQ(Unscramble(Unscramble("any text")).str(), "any text");
  EXPECT_EQ(Unscramble("").str(), "");
  EXPECT_EQ(Unscramble(Unscramble(repeat('\xff', 255))).str(), repeat('\xff', 255));
}

TEST(Text, Crc32) {
  // With the customary start value and final inversion this is the standard CRC-32.
  EXPECT_EQ(~Crc32Update(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32Update(0, "\x01", 1), 0x77073096u);
  // An empty buffer returns the running value unchanged. The two-piece check below shows that the
  // returned value is all the state carried between calls.
  EXPECT_EQ(Crc32Update(0x1234u, "", 0), 0x1234u);
  // Done in two pieces it is the same as in one.
  EXPECT_EQ(Crc32Update(Crc32Update(0xFFFFFFFFu, "SECR", 4), "ET", 2), Crc32Update(0xFFFFFFFFu, "SECRET", 6));
}

TEST(Text, MonthAbbreviations) {
  // The table is indexed from 0, so index 8 is the ninth month.
  EXPECT_STREQ(MonthAbbreviations[0], "Jan");
  EXPECT_STREQ(MonthAbbreviations[8], "Sep");
  EXPECT_STREQ(MonthAbbreviations[11], "Dec");
}

class ToolboxClock : public ::testing::Test {
 protected:
  // Time queries read this fake until TearDown removes it, so no later test reads a clock that no
  // longer exists.
  void SetUp() override { platform::setClock(&clock); }
  void TearDown() override { platform::setClock(nullptr); }
  platform::FakeClock clock;
};

TEST_F(ToolboxClock, ReadsThePlatformClock) {
  clock.set(13, 45, 30, 55);
  int32_t h, m, s, hs;
  GetTimeOfDay(h, m, s, hs);
  EXPECT_EQ(h, 13);
  EXPECT_EQ(m, 45);
  EXPECT_EQ(s, 30);
  EXPECT_EQ(hs, 55);
  // 13:45:30.55 gives 49530 seconds and 4953055 hundredths; 23:59:59 gives 86399, the last second
  // of the day.
  EXPECT_EQ(SecondsSinceMidnight(), 13 * 3600 + 45 * 60 + 30);
  EXPECT_EQ(HundredthsSinceMidnight(), ((13 * 60 + 45) * 60 + 30) * 100 + 55);
  clock.set(23, 59, 59, 99);
  EXPECT_EQ(SecondsSinceMidnight(), 86399);
}

class ToolboxScreen : public ::testing::Test {
 protected:
  // Resetting before and after leaves every cell a space with attribute 0x07, which the checks on
  // untouched cells rely on.
  void SetUp() override { platform::consoleReset(); }
  void TearDown() override { platform::consoleReset(); }
  // cellOffset gives the character byte, and the attribute byte follows it.
  static uint8_t ch(int column, int row) { return platform::textScreen().cells[platform::cellOffset(column, row)]; }
  static uint8_t attr(int column, int row) {
    return platform::textScreen().cells[platform::cellOffset(column, row) + 1];
  }
};

TEST_F(ToolboxScreen, WriteAtKeepsColoursAndWriteAtColourSetsThem) {
  WriteAtColour(10, 5, 14, 1, "Hi");
  EXPECT_EQ(ch(10, 5), 'H');
  // Foreground 14 on background 1 gives 0x1E, with the background in the high nibble and the
  // foreground in the low.
  EXPECT_EQ(attr(11, 5), 0x1E);
  WriteAt(10, 5, "Yo!");
  EXPECT_EQ(ch(10, 5), 'Y');
  EXPECT_EQ(attr(10, 5), 0x1E);
  EXPECT_EQ(ch(12, 5), '!');
  // '!' lands on a cell that was never coloured, so it keeps the reset attribute 0x07.
  EXPECT_EQ(attr(12, 5), 0x07);
}

TEST_F(ToolboxScreen, WritesRunOnIntoTheNextRowAndStopAtTheScreenEnd) {
  WriteAtColour(79, 1, 15, 0, "abc");
  EXPECT_EQ(ch(80, 1), 'b');
  // Writing runs on from column 80 of one row to column 1 of the next.
  EXPECT_EQ(ch(1, 2), 'c');
  EXPECT_EQ(attr(1, 2), 0x0F);
  // The last cells of the screen take what fits; nothing lands outside the array.
  WriteAtColour(79, 25, 15, 4, "wxyz");
  EXPECT_EQ(ch(79, 25), 'w');
  EXPECT_EQ(ch(80, 25), 'x');
  EXPECT_EQ(attr(80, 25), 0x4F);
  WriteAt(1, 26, "never");  // ASan would see a write past the array
  WriteAt(0, 0, "ab");  // begins before the screen: only the cells on it are written
  EXPECT_EQ(ch(1, 1), ' ');
  // Column 0 of row 1 is the cell just before the screen, so only 'b' lands, at column 1.
  WriteAt(0, 1, "ab");
  EXPECT_EQ(ch(1, 1), 'b');
}

TEST_F(ToolboxScreen, CursorAndWindow) {
  SetCursor(40, 12);
  int column = 0, row = 0;
  GetCursor(column, row);
  EXPECT_EQ(column, 40);
  EXPECT_EQ(row, 12);
  SetTextWindow(1, 1, 80, 24);
  int x1, y1, x2, y2;
  platform::consoleWindow(x1, y1, x2, y2);
  EXPECT_EQ(y2, 24);
  GetCursor(column, row);
  EXPECT_EQ(column, 40);  // the window change leaves the cursor where it was
}

TEST(Toolbox, CopyAndFillBytes) {
  uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  CopyBytes(buffer, buffer + 2, 4);  // forwards over an overlap repeats the leading bytes
  const uint8_t copied[8] = {1, 2, 1, 2, 1, 2, 7, 8};
  EXPECT_EQ(0, std::memcmp(buffer, copied, 8));
  FillBytes(buffer + 1, 3, 0xAA);
  const uint8_t filled[8] = {1, 0xAA, 0xAA, 0xAA, 1, 2, 7, 8};
  EXPECT_EQ(0, std::memcmp(buffer, filled, 8));
  // A count of zero writes nothing.
  FillBytes(buffer, 0, 0);
  EXPECT_EQ(buffer[0], 1);
}

TEST(Toolbox, InitTextLayerTakesProgramDirectoryFromArgumentZero) {
  // ProgramDirectory keeps argument zero up to and including its last separator, either '\' or
  // '/'. Without a separator, or for empty or null input, it is empty. Each call also resets
  // extraWidth, which the loop sets to 5 first.
  const std::pair<const char*, std::string> cases[] = {
      {"C:\\BBS\\ZYN-MENU.EXE", "C:\\BBS\\"},
      {"/srv/bbs/bin/zyn-menu", "/srv/bbs/bin/"},
      {"./zyn-menu", "./"},
      {"zyn-menu", ""},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& [argument0, expected] : cases) {
    extraWidth = 5;
    initTextLayer(argument0);
    EXPECT_EQ(ProgramDirectory.str(), expected) << (argument0 ? argument0 : "(null)");
    EXPECT_EQ(extraWidth, 0);
  }
}

}  // namespace
