/*
 * Tests the crunch screen encoder together with DrawCrunchedScreen. Rows of character and
 * attribute cells are encoded, drawn at the top-left of a freshly reset console and compared cell
 * by cell. Other tests pin the exact bytes produced for runs and colour changes. They also cover
 * the text source parser with its colour-key rows and error messages, the code page 437 mapping,
 * and the C++ source written out for the data.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "text/crunched.h"
#include "tools/crunch/crunch_encoder.h"

namespace {

using crunch::Cell;
using crunch::Row;

// Encodes rows, decodes them at the top-left corner of a blank screen and compares every cell.
void expectRoundTrip(const std::vector<Row>& rows) {
  platform::consoleReset();
  std::vector<uint8_t> data = crunch::encode(rows);
  DrawCrunchedScreen(data.data(), 0, static_cast<uint16_t>(data.size()));
  const uint8_t* cells = platform::textScreen().cells;
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) {
      // Each cell is two bytes, character then attribute, and a row is 80 cells, which gives 160
      // bytes per row.
      int offset = static_cast<int>(r) * 160 + static_cast<int>(c) * 2;
      ASSERT_EQ(cells[offset], rows[r][c].character) << "row " << r + 1 << " column " << c + 1;
      ASSERT_EQ(cells[offset + 1], rows[r][c].attribute) << "row " << r + 1 << " column " << c + 1;
    }
  platform::consoleReset();
}

TEST(Crunch, RoundTripsEveryCharacterAndAttribute) {
  // Every byte value as a character (control characters included) and every attribute, in
  // runs of varying length so that plain characters, space runs and character runs all occur.
  std::vector<Row> rows;
  uint32_t state = 12345;
  // A fixed-seed linear congruential generator, so the rows are the same on every run; the shift
  // keeps only the higher bits of each state.
  auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
  Row row;
  int character = 0;
  while (rows.size() < 25) {
    int count = 1 + static_cast<int>(next() % 6);
    uint8_t attribute = static_cast<uint8_t>(next());
    // About one run in three is spaces. Other runs take the next character value, so character
    // climbs through every byte and beyond.
    uint8_t shown = next() % 3 == 0 ? ' ' : static_cast<uint8_t>(character++ % 256);
    // A run that would pass column 80 is cut there, so every row is exactly 80 cells.
    for (int i = 0; i < count && row.size() < 80; ++i) row.push_back(Cell{shown, attribute});
    if (row.size() == 80) {
      rows.push_back(row);
      row.clear();
    }
  }
  // Confirms that all 256 byte values appeared before the 25 rows filled up.
  EXPECT_GE(character, 256);
  expectRoundTrip(rows);
}

TEST(Crunch, UsesRunsAndSplitsLongOnes) {
  Row spaces(300, Cell{' ', 0x07});
  std::vector<uint8_t> data = crunch::encode({spaces});
  EXPECT_EQ(data, (std::vector<uint8_t>{7, 25, 255, 25, 43}));
  Row blocks(5, Cell{0xDB, 0x00});
  // Five equal cells become three bytes, while three equal cells stay as three plain bytes.
  EXPECT_EQ(crunch::encode({blocks}), (std::vector<uint8_t>{26, 4, 0xDB}));
  Row three(3, Cell{'a', 0x00});
  EXPECT_EQ(crunch::encode({three}), (std::vector<uint8_t>{'a', 'a', 'a'}));
  Row control(1, Cell{24, 0x00});
  EXPECT_EQ(crunch::encode({control}), (std::vector<uint8_t>{26, 0, 24}));
  // Only what changes is set: foreground, background, blink.
  Row colours{Cell{'a', 0x1E}, Cell{'b', 0x9E}, Cell{'c', 0x12}};
  EXPECT_EQ(crunch::encode({colours}), (std::vector<uint8_t>{14, 17, 'a', 27, 'b', 2, 27, 'c'}));
  EXPECT_EQ(crunch::encode({Row{}, Row{Cell{'x', 0}}}), (std::vector<uint8_t>{24, 'x'}));
}

TEST(Crunch, ParsesTextRowsWithColourRows) {
  const std::string source =
      "# sample\n"
      "colour W 15 on 1\n"
      "colour r 12 on 0 blink\n"
      "\n"
      "|╒═╕ Hi\r\n"
      ":W   r\n"
      "|▒\n";
  std::vector<Row> rows;
  std::string error;
  ASSERT_TRUE(crunch::parseScreen(source, rows, error)) << error;
  ASSERT_EQ(rows.size(), 2u);
  // 0x1F puts background 1 in the high nibble and foreground 15 in the low. 0x8C adds the blink
  // bit 0x80 to foreground 12 on background 0. The spaces under columns 2 to 4 of the colour row
  // keep W, so a key holds from its column until the next key. Comment lines, blank lines and CRLF
  // endings are skipped by the parser.
  const Row first{Cell{0xD5, 0x1F}, Cell{0xCD, 0x1F}, Cell{0xB8, 0x1F}, Cell{' ', 0x1F}, Cell{'H', 0x8C},
                  Cell{'i', 0x8C}};
  ASSERT_EQ(rows[0].size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(rows[0][i].character, first[i].character) << i;
    EXPECT_EQ(rows[0][i].attribute, first[i].attribute) << i;
  }
  ASSERT_EQ(rows[1].size(), 1u);
  EXPECT_EQ(rows[1][0].character, 0xB1);
  EXPECT_EQ(rows[1][0].attribute, 0x8C);  // the colour in force carries on to the next row
}

TEST(Crunch, ReportsBadSources) {
  const std::pair<std::string, std::string> cases[] = {
      {"|abc\n", "no colour given yet"},
      {"colour W 15 on 1\n|a\n:X\n", "colour key 'X' is not defined"},
      {"colour W 16 on 1\n", "line 1"},
      {"colour W 15 on 8\n", "line 1"},
      {"colour W 15 1\n", "line 1"},
      {"colour W 15 on 1\n:W\n", "a colour row must follow its text row"},
      {"colour W 15 on 1\n|€\n:W\n", "U+20AC has no code page 437 form"},
      {"colour W 15 on 1\n|\xC3\n", "malformed UTF-8"},
      {"colour W 15 on 1\nrow\n", "line 2"},
  };
  for (const auto& [source, message] : cases) {
    std::vector<Row> rows;
    std::string error;
    EXPECT_FALSE(crunch::parseScreen(source, rows, error)) << source;
    EXPECT_NE(error.find(message), std::string::npos) << source << " gave: " << error;
  }
}

TEST(Crunch, MapsCodePage437) {
  const std::pair<uint32_t, int> cases[] = {
      {'A', 'A'},     {0x263A, 0x01}, {0x2302, 0x7F}, {0x00C7, 0x80}, {0x2592, 0xB1}, {0x2552, 0xD5},
      {0x2580, 0xDF}, {0x25A0, 0xFE}, {0x00A0, 0xFF}, {0x20AC, -1},   {0, -1},
  };
  // Code points with no code page 437 byte, and code point 0, give -1.
  for (const auto& [codePoint, byte] : cases) EXPECT_EQ(crunch::cp437FromUnicode(codePoint), byte) << codePoint;
}

TEST(Crunch, GeneratedSourceDefinesDataAndLength) {
  std::string out = crunch::generatedSource({24, 255}, "SomeScreen", "some.screen");
  // Bytes are written as upper-case two-digit hex, each followed by a comma. The length uses
  // sizeof, so it always matches the array.
  EXPECT_NE(out.find("const uint8_t SomeScreen[] = {\n    0x18, 0xFF,\n};"), std::string::npos) << out;
  EXPECT_NE(out.find("const uint16_t SomeScreenLength = sizeof(SomeScreen);"), std::string::npos);
  EXPECT_NE(out.find("some.screen"), std::string::npos);
}

}  // namespace
