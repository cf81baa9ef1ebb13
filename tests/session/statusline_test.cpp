/*
 * Tests the status row (row 25), drawn one page at a time by drawStatusLine. SetUp fills the
 * caller record with known values, sets a 300-second inactivity time, colours 14 on 1, a fixed
 * free-memory figure and the clock to 09:05:03 on 7 March 1996, then loads the records and starts
 * the supervision clocks, so every page's text can be predicted. drawStatusLine stores the page it
 * draws in the record, and sysopNote takes over the row for ten seconds of the test clock.
 */
#include "platform/memory.h"
#include "support/harness.h"

namespace {

class StatusLine : public SessionHarness {
 protected:
  void SetUp() override {
    SessionHarness::SetUp();
    config.setInactivitySeconds(300);
    config.setStatusForeground(14);
    config.setStatusBackground(1);
    exitInfo.setUserName("Ann Caller");
    exitInfo.setCity("Springfield");
    exitInfo.setBaudRate(2400);
    exitInfo.setWantsChat(1);
    exitInfo.setSecurity(100);
    exitInfo.setMinutesLeftField(42);
    // Flags 05h set bits 0 and 2, which page 2 shows as "X-X-----" after "A".
    exitInfo.setFlags(0, 0x05);
    exitInfo.setVoicePhone("555-0100");
    exitInfo.setDataPhone("555-0199");
    exitInfo.setNumCalls(12);
    exitInfo.setLastDateOn("01-02-96");
    exitInfo.setSubDate("31-12-99");
    session.nodeNumber = 3;
    platform::setFreeMemoryForTests(123456);
    clock.set(9, 5, 3);
    clock.setDate(1996, 3, 7);
    loadRecordsInMemory();
    startSupervisionClocks();
  }
  void TearDown() override {
    platform::setFreeMemoryForTests(-1);
    SessionHarness::TearDown();
  }
};

struct PageCase {
  int page;
  int column;
  std::string text;
};

TEST_F(StatusLine, PagesTable) {
  const PageCase cases[] = {
      {1, 1, "T:300 \xB3" "Ann Caller"},
      {1, 72, "\xB3WC:[YES]"},
      {1, 51, "\xB3" "Baud:2400"},
      {2, 7, "\xB3Sec:100   \xB3Left:42   \xB3" "Flags: A X-X----- B -------- C"},
      {3, 61, "07-03-1996  09:05:03"},
      {5, 45, "\xB3SUBDATE:31-12-99  \xB3LASTON:01-02-96 "},
      {6, 7, "\xB3" "ALT:[C]HAT  [J]DOS"},
      {7, 63, "\xB3" "FREEMEM [123456]"},
      {9, 7, "\xB3Page Reason:"},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.page);
    drawStatusLine(c.page);
    EXPECT_EQ(screenText(25, c.column, c.column + static_cast<int>(c.text.size()) - 1), c.text);
    // The attribute is foreground plus 16 times background: 14 + 16 = 30 for every page.
    EXPECT_EQ(attributeAt(c.column, 25), 14 + 16 * 1);
    EXPECT_EQ(host.exitInfo->statusPage(), c.page);
  }
}

// Page 7 has room for seven characters of free memory: a machine's gigabytes are shown in
// kilobytes or megabytes rather than cut off.
TEST_F(StatusLine, PageSevenFreeMemoryFitsItsField) {
  const struct {
    int32_t bytes;
    const char* shown;
  } cases[] = {
      {0, "[0]"}, {9999999, "[9999999]"}, {10000000, "[9765K]"}, {2147483647, "[2047M]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    platform::setFreeMemoryForTests(c.bytes);
    drawStatusLine(7);
    const std::string row = screenText(25, 1, 80);
    const size_t at = row.find("FREEMEM ");
    ASSERT_NE(at, std::string::npos);
    // Takes everything from after "FREEMEM " up to the last non-blank of the row.
    EXPECT_EQ(row.substr(at + 8, row.find_last_not_of(' ') - at - 7), c.shown);
  }
}

TEST_F(StatusLine, PageTenBlanksAndOutOfRangePagesDrawNothing) {
  drawStatusLine(1);
  // Page 0 draws nothing but is still stored in the record, and page 11 leaves the row as it was.
  drawStatusLine(0);
  EXPECT_EQ(screenText(25, 1, 6), "T:300 ");
  EXPECT_EQ(host.exitInfo->statusPage(), 0);
  drawStatusLine(11);
  EXPECT_EQ(screenText(25, 1, 6), "T:300 ");
  // Page 10 blanks the whole row in 0Fh instead of the status colours.
  drawStatusLine(10);
  EXPECT_EQ(screenText(25), std::string(80, ' '));
  EXPECT_EQ(attributeAt(40, 25), 0x0F);
}

TEST_F(StatusLine, BannerEntersFromTheRightOneCharacterPer35Redraws) {
  drawStatusLine(8);
  EXPECT_EQ(screenText(25, 7, 80), "\xB3" + std::string(73, ' '));
  for (int i = 0; i < 35 * 74; ++i) drawStatusLine(8);
  // After 74 steps the credit text has reached the left edge of the field.
  EXPECT_EQ(screenText(25, 8, 10), "ZYN");
}

TEST_F(StatusLine, ANoteTakesTheRowForTenSecondsAndThePageComesBack) {
  drawStatusLine(1);
  // The note is drawn at once in 15 on 4, padded with blanks to 80 columns.
  sysopNote("program did not start (not found): DOOR.BAT");
  const std::string shown = "program did not start (not found): DOOR.BAT";
  EXPECT_EQ(screenText(25), shown + std::string(80 - shown.size(), ' '));
  EXPECT_EQ(attributeAt(1, 25), 15 + 16 * 4);
  // Clock steps are hundredths: 999 is 9.99 s, and one more step reaches the ten seconds.
  clock.advance(999);  // 9.99 s: every redraw still shows the note, the page chosen is kept
  drawStatusLine(2);
  EXPECT_EQ(screenText(25, 1, shown.size()), shown);
  EXPECT_EQ(host.exitInfo->statusPage(), 2);
  clock.advance(1);
  drawStatusLine(2);
  EXPECT_EQ(screenText(25, 1, 11), "T:300 \xB3Sec:");
  EXPECT_EQ(attributeAt(1, 25), 14 + 16 * 1);

  sysopNote(Str(std::string(100, 'x')));  // a long note keeps its first 80 characters
  EXPECT_EQ(screenText(25), std::string(80, 'x'));
  clock.set(0, 0, 1);  // the time of day stepping back or forward changes nothing
  drawStatusLine(2);
  EXPECT_EQ(screenText(25), std::string(80, 'x'));
}

}  // namespace
