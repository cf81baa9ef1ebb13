/*
 * Checks DrawCrunchedScreen, which decodes a stream of characters and one-byte commands straight
 * into the text screen's character/attribute cell pairs. Each fixture paints a sentinel ('.' on
 * 0x5A) over the whole screen before a test and resets the console after it, so a cell still
 * holding the sentinel proves the decoder never touched it. A table of small streams pins down
 * each command. Further tests cover the length limit, the destination offset and clipping at the
 * screen's edges. The built-in title screen and user editor form are then decoded and compared
 * with what they must show.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "text/crunched.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The screen before a decode: every cell '.' on 0x5A, so untouched cells are easy to tell.
void fillSentinel() {
  uint8_t* cells = platform::textScreen().cells;
  // Cells are character/attribute byte pairs, so the loop steps by two and writes the pair for
  // every cell of the screen.
  for (int i = 0; i < platform::kScreenBytes; i += 2) {
    cells[i] = '.';
    cells[i + 1] = 0x5A;
  }
}

// ch and attr read the first and second byte of a cell. Columns and rows are 1-based: the test
// with destination -4 shows that cellOffset(1, 1) is byte 0.
uint8_t ch(int column, int row) { return platform::textScreen().cells[platform::cellOffset(column, row)]; }
uint8_t attr(int column, int row) { return platform::textScreen().cells[platform::cellOffset(column, row) + 1]; }

std::string text(int column, int row, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += static_cast<char>(ch(column + i, row));
  return out;
}

// Decodes a copy of data held in a buffer of exactly its length, so that any read beyond the
// data is seen by the address sanitizer.
void decode(const Bytes& data, int column = 1, int row = 1) {
  // The copy puts the end of the data at the end of the allocation, so even a one-byte overread is
  // caught.
  std::vector<uint8_t> exact(data.begin(), data.end());
  DrawCrunchedScreen(exact.data(), platform::cellOffset(column, row), static_cast<uint16_t>(exact.size()));
}

// One expectation: the characters written from (column, row) onwards along the row, every one
// carrying the same attribute byte.
struct Expected {
  int column, row;
  std::string characters;
  uint8_t attribute;
};

struct DecodeCase {
  const char* name;
  Bytes data;
  std::vector<Expected> cells;
};

class CrunchedDecode : public ::testing::TestWithParam<DecodeCase> {
 protected:
  void SetUp() override { fillSentinel(); }
  void TearDown() override { platform::consoleReset(); }
};

// Makes a failing case print as its name instead of a dump of its byte vectors.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

TEST_P(CrunchedDecode, WritesCells) {
  const DecodeCase& c = GetParam();
  decode(c.data);
  for (const Expected& e : c.cells) {
    for (size_t i = 0; i < e.characters.size(); ++i) {
      int column = e.column + static_cast<int>(i);
      EXPECT_EQ(ch(column, e.row), static_cast<uint8_t>(e.characters[i])) << c.name << " at " << column << "," << e.row;
      EXPECT_EQ(attr(column, e.row), e.attribute) << c.name << " at " << column << "," << e.row;
    }
  }
}

// The cases fix the command bytes. 14 then 17 gives 0x1E, and a later 2 gives 0x12. 17, 20 and 23
// set background 1, 4 and 7 and keep blink. 27 toggles bit 0x80, so 27, 15, 20 gives 0xCF. 24
// starts the next line at the destination column. 25 n writes n+1 spaces: 255 gives 256, three
// full rows and 16 cells. 26 n c writes n+1 copies of c, even when c is a command byte. 28 to 31
// are skipped. A run missing its operands ends the decode. Decoding starts from attribute 0x00.
INSTANTIATE_TEST_SUITE_P(
    Crunched, CrunchedDecode,
    ::testing::Values(
        DecodeCase{"StartsBlackOnBlack", {'A'}, {{1, 1, "A", 0x00}, {2, 1, ".", 0x5A}}},
        DecodeCase{"ForegroundAndBackground", {14, 17, 'H', 'i', 2, 'x'}, {{1, 1, "Hi", 0x1E}, {3, 1, "x", 0x12}}},
        DecodeCase{"BackgroundKeepsBlink", {27, 15, 20, 'b', 23, 'c'}, {{1, 1, "b", 0xCF}, {2, 1, "c", 0xFF}}},
        DecodeCase{"BlinkToggles", {7, 27, 'a', 27, 'b'}, {{1, 1, "a", 0x87}, {2, 1, "b", 0x07}}},
        DecodeCase{"NextLineGoesToStartOfFollowingLine",
                   {7, 'a', 'b', 'c', 24, 'd', 24, 24, 'e'},
                   {{1, 1, "abc", 0x07}, {1, 2, "d", 0x07}, {2, 2, ".", 0x5A}, {1, 3, ".", 0x5A}, {1, 4, "e", 0x07}}},
        DecodeCase{"SpaceRunWritesNPlusOne", {7, 25, 2, 'x'}, {{1, 1, "   x", 0x07}, {5, 1, ".", 0x5A}}},
        DecodeCase{"CharacterRunWritesNPlusOne", {9, 26, 3, 0xDB, 'x'}, {{1, 1, "\xDB\xDB\xDB\xDBx", 0x09}}},
        DecodeCase{"CharacterRunWritesControlCharacters", {7, 26, 0, 24, 26, 1, 3}, {{1, 1, "\x18\x03\x03", 0x07}}},
        DecodeCase{"RunOfSpacesUpTo256", {7, 25, 255}, {{1, 1, std::string(80, ' '), 0x07}, {1, 4, std::string(16, ' '), 0x07}, {17, 4, ".", 0x5A}}},
        DecodeCase{"CodesTwentyEightToThirtyOneIgnored", {7, 28, 29, 30, 31, 'z'}, {{1, 1, "z", 0x07}, {2, 1, ".", 0x5A}}},
        DecodeCase{"RunsOnIntoNextRow", {7, 26, 80, 'q'}, {{1, 1, std::string(80, 'q'), 0x07}, {1, 2, "q", 0x07}, {2, 2, ".", 0x5A}}},
        DecodeCase{"NextLineAfterFullRowCountsFromLineStart", {7, 26, 79, 'r', 24, 's'}, {{1, 2, "s", 0x07}}},
        DecodeCase{"SpaceRunWithoutOperandStops", {7, 'a', 25}, {{1, 1, "a", 0x07}, {2, 1, ".", 0x5A}}},
        DecodeCase{"CharacterRunWithoutCharacterStops", {7, 'a', 26, 5}, {{1, 1, "a", 0x07}, {2, 1, ".", 0x5A}}},
        DecodeCase{"CharacterRunWithoutOperandsStops", {7, 'a', 26}, {{1, 1, "a", 0x07}, {2, 1, ".", 0x5A}}}),
    [](const ::testing::TestParamInfo<DecodeCase>& tested) { return std::string(tested.param.name); });

class Crunched : public ::testing::Test {
 protected:
  void SetUp() override { fillSentinel(); }
  void TearDown() override { platform::consoleReset(); }
};

// The length is counted in input bytes, so a run's count and character use it up like any other
// byte.
TEST_F(Crunched, LengthCountsInputBytesAndZeroDrawsNothing) {
  const uint8_t data[] = {7, 'a', 26, 2, 'b', 'c', 'd'};
  DrawCrunchedScreen(data, 0, 0);
  EXPECT_EQ(ch(1, 1), '.');
  DrawCrunchedScreen(data, 0, 5);  // the run's operands count: "abbb", and 'c' is not reached
  EXPECT_EQ(text(1, 1, 5), "abbb.");
  DrawCrunchedScreen(data, 0, 4);  // ends inside the run: its character would lie beyond the length
  // The screen is not cleared between the three calls, so this check also sees cells left by the
  // length-5 decode.
  EXPECT_EQ(text(1, 1, 2), "ab");
}

// Line starts are kept relative to the destination: after (70, 3), the next-line code moves to
// (70, 4), not to column 1. The 12 in front of 'a' shows up as attribute 0x0C.
TEST_F(Crunched, DestinationIsAnyCell) {
  const uint8_t data[] = {12, 'a', 24, 'b'};
  DrawCrunchedScreen(data, platform::cellOffset(70, 3), sizeof data);
  EXPECT_EQ(ch(70, 3), 'a');
  EXPECT_EQ(attr(70, 3), 0x0C);
  EXPECT_EQ(ch(70, 4), 'b');
}

TEST_F(Crunched, WritesNothingBeyondTheScreen) {
  // Long runs near the bottom and lines past the last row: the address sanitizer would see any
  // write outside the 4000-byte array; the last cells are written.
  const uint8_t data[] = {7, 26, 255, 'x', 25, 255, 24, 24, 24, 'y', 26, 255, 'z'};
  // From (70, 25), only columns 70 to 80 of the last row can take the first run's 256 'x's; every
  // later byte would land past the screen.
  DrawCrunchedScreen(data, platform::cellOffset(70, 25), sizeof data);
  EXPECT_EQ(ch(70, 25), 'x');
  EXPECT_EQ(ch(80, 25), 'x');
  EXPECT_EQ(ch(69, 25), '.');
  // (1, 1) keeping its sentinel shows that nothing wrapped round to the top of the screen.
  EXPECT_EQ(ch(1, 1), '.');
  // A destination before the screen writes only the cells that fall on it.
  const uint8_t before[] = {7, 'a', 'b', 'c'};
  // Cells are two bytes wide, so -4 puts 'a' two cells before the screen, 'b' one cell before it
  // and 'c' at byte 0, which is cell (1, 1).
  DrawCrunchedScreen(before, -4, sizeof before);
  EXPECT_EQ(ch(1, 1), 'c');
  EXPECT_EQ(ch(2, 1), '.');
}

// ---- The built-in screens ----

TEST_F(Crunched, TitleScreenHoldsTheRequiredTexts) {
  DrawCrunchedScreen(TitleScreen, TitleScreenLength);
  const Expected texts[] = {
      {36, 12, "Presents", 0x0F},
      {33, 14, "ZYN-MENU ", 0x0B},
      {42, 14, "0.96!", 0x0F},
      {36, 16, "U", 0x0C},
      {37, 16, "se like", 0x0F},
      {23, 17, "zyn-menu     ", 0x0B},
      {36, 17, "/B*B /P*P /N*N [/NORUN]", 0x0F},
      {8, 19, "4 ", 0x0C},
  };
  // Each text is compared as a whole first, so a mismatch prints the row's string, and then its
  // attribute is checked cell by cell.
  for (const Expected& e : texts) {
    EXPECT_EQ(text(e.column, e.row, static_cast<int>(e.characters.size())), e.characters) << "row " << e.row;
    for (int i = 0; i < static_cast<int>(e.characters.size()); ++i)
      EXPECT_EQ(attr(e.column + i, e.row), e.attribute) << "row " << e.row << " column " << e.column + i;
  }
  // The documentation pointer follows "4 " in white; the author's credit on row 21 in grey.
  EXPECT_NE(ch(10, 19), ' ');
  EXPECT_EQ(attr(10, 19), 0x0F);
  EXPECT_NE(ch(29, 21), ' ');
  EXPECT_EQ(attr(29, 21), 0x07);

  // Only rows 1 to 22 are scanned. Every cell that was written must have a zero high attribute
  // nibble, meaning black background and no blink. Written non-space cells on rows 1 to 9 count as
  // logo cells.
  int logoCells = 0;
  for (int row = 1; row <= 22; ++row) {
    for (int column = 1; column <= 80; ++column) {
      uint8_t c = ch(column, row);
      if (c == '.' && attr(column, row) == 0x5A) continue;  // not written
      EXPECT_EQ(attr(column, row) & 0xF0, 0) << "on black: " << column << "," << row;
      if (row <= 9 && c != ' ') {
        // The logo is drawn in block characters only.
        EXPECT_TRUE(c == 0xDB || c == 0xDC || c == 0xDF || c == 0xDD || c == 0xDE) << column << "," << row;
        ++logoCells;
      }
    }
  }
  EXPECT_GT(logoCells, 100);
  // Rows 23 to 25 must still hold the sentinel: the title screen writes nothing there.
  for (int row = 23; row <= 25; ++row) EXPECT_EQ(text(1, row, 80), std::string(80, '.')) << row;
}

// The user editor's form, cell by cell, built here from its description.
class UserEditorFormTest : public Crunched {
 protected:
  // All three attributes have the high nibble 1, so the whole form sits on one background and
  // differs only in foreground.
  static constexpr uint8_t kFrame = 0x19, kLabel = 0x1F, kGrey = 0x17;
  // Mirrors the screen as [row][column][character, attribute] with 0-based indexes, filled only
  // through put.
  uint8_t cells[25][80][2];

  // Takes 1-based coordinates and has no bounds check, so callers must keep column plus the text's
  // length within 81.
  void put(int column, int row, const std::string& s, uint8_t attribute) {
    for (size_t i = 0; i < s.size(); ++i) {
      cells[row - 1][column - 1 + static_cast<int>(i)][0] = static_cast<uint8_t>(s[i]);
      cells[row - 1][column - 1 + static_cast<int>(i)][1] = attribute;
    }
  }
  void placeholder(int column, int row, int width) { put(column, row, std::string(static_cast<size_t>(width), '\xB1'), kLabel); }
  // An 8-cell placeholder with a grey '-' in its third and sixth cells; time below is a 5-cell one
  // with a grey ':' in its third.
  void date(int column, int row) {
    placeholder(column, row, 8);
    put(column + 2, row, "-", kGrey);
    put(column + 5, row, "-", kGrey);
  }
  void time(int column, int row) {
    placeholder(column, row, 5);
    put(column + 2, row, ":", kGrey);
  }

  // Order matters because each put overwrites earlier cells: first the blank background, then the
  // frame, then the title over the top line, then labels and fields, and last the help line.
  void buildExpected() {
    for (int row = 1; row <= 25; ++row) put(1, row, std::string(80, ' '), kLabel);
    put(1, 1, "\xD5" + std::string(78, '\xCD') + "\xB8", kFrame);
    put(1, 25, "\xD4" + std::string(78, '\xCD') + "\xBE", kFrame);
    for (int row = 2; row <= 24; ++row) {
      put(1, row, "\xB3", kFrame);
      put(80, row, "\xB3", kFrame);
    }
    put(66, 1, "\xB5 Edit user \xC6", kFrame);  // the title at the right end of the top line

    // Width draws a placeholder of width cells, Date and Time their fixed patterns, FlagSet eight
    // grey dashes, Shown the given text in the label colour, and None only the label; fieldColumn
    // is ignored for None.
    enum Kind { Width, Date, Time, FlagSet, Shown, None };
    struct Field {
      int row;
      const char* label;
      int labelColumn;
      int fieldColumn;
      Kind kind;
      int width;
      const char* shown;
    };
    const Field fields[] = {
        {2, "Name :", 6, 13, Width, 35, nullptr},         {2, "Flags :", 64, 72, Shown, 0, "<ENTER>"},
        {3, "Handle :", 4, 13, Width, 35, nullptr},       {3, "Uploads :", 62, 72, Width, 7, nullptr},
        {4, "Location :", 2, 13, Width, 25, nullptr},     {4, "Dnloads :", 62, 72, Width, 7, nullptr},
        {5, "Password :", 2, 13, Shown, 0, "\xFE YEAH RIGHT \xFE"},
        {5, "UploadK :", 62, 72, Width, 7, nullptr},
        {6, "Security :", 2, 13, Width, 5, nullptr},      {6, "Last time :", 29, 41, Time, 0, nullptr},
        {6, "DnloadK :", 62, 72, Width, 7, nullptr},
        {7, "Home# :", 5, 13, Width, 15, nullptr},        {7, "Last date :", 29, 41, Date, 0, nullptr},
        {7, "TodayK :", 63, 72, Width, 7, nullptr},
        {8, "Data# :", 5, 13, Width, 15, nullptr},        {8, "1st date :", 30, 41, Date, 0, nullptr},
        {8, "Messages posted :", 54, 72, Width, 5, nullptr},
        {9, "A Flags :", 3, 13, FlagSet, 0, nullptr},     {9, "Sub date :", 30, 41, Date, 0, nullptr},
        {9, "High msg read :", 56, 72, Width, 7, nullptr},
        {10, "B Flags :", 3, 13, FlagSet, 0, nullptr},    {10, "Birthdate :", 29, 41, Date, 0, nullptr},
        {10, "Number of calls :", 54, 72, Width, 7, nullptr},
        {11, "C Flags :", 3, 13, FlagSet, 0, nullptr},    {11, "Time Used :", 32, 44, Width, 6, nullptr},
        {11, "Last msg area :", 56, 72, Width, 3, nullptr},
        {12, "D Flags :", 3, 13, FlagSet, 0, nullptr},    {12, "Screen Length :", 28, 44, Width, 5, nullptr},
        {12, "Last file area :", 55, 72, Width, 5, nullptr},
        {13, "Credit :", 4, 13, Width, 7, nullptr},       {13, "Last pwd change :", 26, 44, Width, 3, nullptr},
        {13, "Last file group :", 54, 72, Width, 5, nullptr},
        {14, "Pending :", 3, 13, Width, 7, nullptr},      {14, "Last DOB check :", 27, 44, Width, 3, nullptr},
        {14, "Last msg group :", 55, 72, Width, 5, nullptr},
        {15, "Group :", 5, 13, Width, 5, nullptr},        {15, "Date format :", 30, 44, Date, 0, nullptr},
        {15, "Protocol :", 61, 72, Width, 1, nullptr},
        {16, "Sex :", 7, 0, None, 0, nullptr},            {16, "Language :", 61, 72, Width, 3, nullptr},
        {18, "Fwd   :", 3, 11, Width, 35, nullptr},
        {19, "Addr1 :", 3, 11, Width, 50, nullptr},
        {20, "Addr2 :", 3, 11, Width, 50, nullptr},
        {21, "Addr3 :", 3, 11, Width, 50, nullptr},
        {22, "Comnt :", 3, 11, Width, 66, nullptr},
    };
    for (const Field& f : fields) {
      put(f.labelColumn, f.row, f.label, kLabel);
      switch (f.kind) {
        case Width: placeholder(f.fieldColumn, f.row, f.width); break;
        case Date: date(f.fieldColumn, f.row); break;
        case Time: time(f.fieldColumn, f.row); break;
        case FlagSet: put(f.fieldColumn, f.row, "--------", kGrey); break;
        case Shown: put(f.fieldColumn, f.row, f.shown, kLabel); break;
        case None: break;
      }
    }
    put(9, 24, "[TAB] Next field      [SHIFT-TAB] Previous field     [ESC] SAVE & EXIT", kLabel);
  }
};

// Each row is compared first as an 80-character string, so a mismatch prints the whole row, and
// then attribute by attribute.
TEST_F(UserEditorFormTest, DecodesToTheFormCellByCell) {
  buildExpected();
  DrawCrunchedScreen(UserEditorForm, 0, UserEditorFormLength);
  for (int row = 1; row <= 25; ++row) {
    std::string expectedText, actualText;
    for (int column = 1; column <= 80; ++column) {
      expectedText += static_cast<char>(cells[row - 1][column - 1][0]);
      actualText += static_cast<char>(ch(column, row));
    }
    EXPECT_EQ(actualText, expectedText) << "row " << row;
    for (int column = 1; column <= 80; ++column)
      EXPECT_EQ(attr(column, row), cells[row - 1][column - 1][1]) << "colour at column " << column << ", row " << row;
  }
  // The help line's pieces sit where the editor's description puts them.
  EXPECT_EQ(text(31, 24, 11), "[SHIFT-TAB]");
  EXPECT_EQ(text(62, 24, 5), "[ESC]");
}

}  // namespace
