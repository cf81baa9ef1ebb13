/*
 * Tests for WhosOnline, the screen that lists the callers in USERON.BBS with each node's activity.
 * The fixture runs as node 3 with node 1 taken by Tom Test and node 2 free, and writes node 1's
 * USERDOES.1 activity file. runList plays the scripted steps while the list runs; step lambdas
 * rewrite the files mid-run, and the shots taken at each step are compared with rows built by
 * put() and activityRow(). A node digit starts a message, ESC leaves, and leaving restores the
 * screen and the saved activity.
 */
#include <filesystem>
#include <string>

#include "nodes/nodes.h"
#include "support/nodes_world.h"
#include "sysop/sysop.h"

namespace {

using nodesworld::json;
using nodesworld::NodesWorld;
using nodesworld::ScreenShot;
using nodesworld::activityRecorder;
using nodesworld::screenNow;

const std::string kEsc = "\x1b";
const std::string kSaved = "ZYN-Menu :User browsing menu 'MAIN'";

// A run of n '.' bytes, which fill the empty parts of a node's rows.
std::string dots(int n) { return std::string(static_cast<size_t>(n), '.'); }

// Overwrites the row from the 1-based column on with text, keeping the row's length when the text
// fits.
std::string put(std::string row, int column, const std::string& text) {
  row.replace(static_cast<size_t>(column - 1), text.size(), text);
  return row;
}

// A node's name row and activity row with nothing on them.
const std::string kFreeNameRow = ":" + dots(77) + "\xB3 ";
// Both free rows are 80 bytes: a lead byte, 77 dots, the 0xB3 frame byte in column 79 and a space.
const std::string kFreeActivityRow = "\xF9" + dots(77) + "\xB3 ";

std::string activityRow(const std::string& text) {
  std::string row = kFreeActivityRow;
  // Text is centred between dots starting at column 2 + (75 - length) / 2; "Reading mail" (12
  // bytes) starts at 2 + 63 / 2 = 33, so ".Reading mail." covers columns 33 to 46, and 75 bytes
  // fill columns 2 to 78 exactly.
  if (!text.empty()) row = put(row, 2 + static_cast<int>(75 - text.size()) / 2, "." + text + ".");
  return row;
}

class WhosOnlineList : public NodesWorld {
 protected:
  void SetUp() override {
    NodesWorld::SetUp();
    session.nodeNumber = 3;  // listed nodes are the others', whose activity files the tests write
    // Baud 0 is shown as LOCAL, and status 0 is the text used when node 1's activity file is
    // missing.
    writeOnline(json::array({
        {{"userName", "Tom Test"}, {"city", "Lisbon"}, {"calls", 12}, {"baud", 0}, {"status", 0}},
        json::object(),
    }));
    writeNodeFile("USERDOES.1", "Reading mail\r\n");
  }

  // The list runs while the steps play; the last step should leave it.
  void runList(std::vector<Step> steps) {
    script(std::move(steps));
    runChecked(WhosOnline);
    EXPECT_TRUE(scriptDone());
  }
};

TEST_F(WhosOnlineList, TwoRecordsWithNodeTwoFree) {
  // The list runs for 30 quanta before shots[0], and ESC then leaves it.
  runList({{30, ""}, {1, kEsc}});
  const ScreenShot& list = shots[0];

  std::string nameRow = kFreeNameRow;
  // The name starts at column 3, the city at 39, the call count at 65 and the baud at 72, each
  // with a dot on both sides.
  nameRow = put(nameRow, 3, ".Tom Test.");
  nameRow = put(nameRow, 39, ".Lisbon.");
  nameRow = put(nameRow, 65, ".12.");
  nameRow = put(nameRow, 72, ".LOCAL.");
  EXPECT_EQ(list.row(1).substr(0, 8), "\xDA\\Node 1");
  EXPECT_EQ(list.row(1, 79, 79), "\xBF");
  EXPECT_EQ(list.row(2), nameRow);
  EXPECT_EQ(list.row(3), activityRow("Reading mail"));
  EXPECT_EQ(list.row(4, 1, 3), "\xC0\xC4\xC4");
  EXPECT_EQ(list.row(4, 77, 79), "\xC4\xC4\xD9");
  EXPECT_EQ(list.row(5).substr(0, 8), "\xDA\\Node 2");
  EXPECT_EQ(list.row(6), kFreeNameRow);
  EXPECT_EQ(list.row(7), kFreeActivityRow);
  // Two records, so the bottom row offers nodes 1 to 2; each node takes four rows, and row 9 stays
  // blank.
  EXPECT_NE(list.row(8).find("/ (R)edraw (1..2)Send Message to node \\*"), std::string::npos);
  EXPECT_EQ(list.row(8, 79, 79), "\xD9");
  EXPECT_TRUE(list.row(9).find_first_not_of(' ') == std::string::npos);

  // Colours: blue frame, dark grey dots, white name, cyan city, white dots around the activity.
  EXPECT_EQ(list.attribute(1, 2), 0x01);
  EXPECT_EQ(list.attribute(2, 2), 0x08);
  EXPECT_EQ(list.attribute(4, 2), 0x0F);
  EXPECT_EQ(list.attribute(40, 2), 0x03);
  EXPECT_EQ(list.attribute(73, 2), 0x03);
  EXPECT_EQ(list.attribute(79, 2), 0x01);
  EXPECT_EQ(list.attribute(32, 3), 0x08);
  EXPECT_EQ(list.attribute(33, 3), 0x0F);
  EXPECT_EQ(list.attribute(34, 3), 0x0B);
  EXPECT_EQ(list.attribute(46, 3), 0x0F);
  EXPECT_EQ(list.attribute(78, 3), 0x08);

  // Leaving puts back the screen and the activity.
  EXPECT_FALSE(screenNow().shows("Node 1"));
  EXPECT_EQ(terminal.screenDepth, 0);
  EXPECT_EQ(activityRecorder.written,
            (std::vector<std::string>{"ZYN-Menu, LOOKING WHO'S ONLINE", kSaved}));
}

TEST_F(WhosOnlineList, TheDigitOfAFreeNodeGetsTheNoOneNotice) {
  // "2" picks the free node: the notice shows in shots[1], no file is written, and after it ends
  // the list is back for ESC.
  runList({{30, "2"}, {50, ""}, {300, kEsc}});
  EXPECT_NE(shots[1].row(1).find(" NO ONE ON NODE 2 ! "), std::string::npos);
  EXPECT_FALSE(nodeFileExists("NODE2.RA"));
  EXPECT_TRUE(shots[2].shows("Node 2"));  // back in the list
}

TEST_F(WhosOnlineList, TheDigitOfThisNodeIsRefused) {
  session.nodeNumber = 1;
  // As node 1, picking 1 gets the same refusal as writing to this node directly.
  runList({{30, "1"}, {50, ""}, {300, kEsc}});
  EXPECT_EQ(shots[1].row(1, 33, 46), " YEAH RIGHT ! ");
  EXPECT_EQ(shots[1].row(2, 1, 79), std::string(79, '\xC4'));
  EXPECT_FALSE(nodeFileExists("NODE1.RA"));
}

TEST_F(WhosOnlineList, AnActivityFileThatGoesAwayGivesTheStatusText) {
  // The second step's lambda deletes the file, and 21 quanta later the row shows status 0's text
  // instead.
  runList({{30, ""}, {1, "", [this] { std::filesystem::remove(root() + "/NODES/USERDOES.1"); }}, {21, ""}, {1, kEsc}});
  EXPECT_EQ(shots[0].row(3), activityRow("Reading mail"));
  EXPECT_EQ(shots[2].row(3), activityRow("Browsing a menu"));
}

TEST_F(WhosOnlineList, AnUnchangedListSendsNothingAndAChangeShowsWithinAFifthOfASecond) {
  size_t sentBefore = 0, sentAfter = 0;
  // No bytes are sent over 200 quanta while nothing changes; a new activity file shows 21 quanta
  // later, with the name row as it was.
  runList({{30, "", [&] { sentBefore = line.output.size(); }},
           {200, "", [&] {
              sentAfter = line.output.size();
              writeNodeFile("USERDOES.1", "Voting\r\n");
            }},
           {21, ""},
           {1, kEsc}});
  EXPECT_EQ(sentAfter, sentBefore);
  EXPECT_EQ(shots[2].row(3), activityRow("Voting"));
  EXPECT_EQ(shots[2].row(2), shots[1].row(2));
}

TEST_F(WhosOnlineList, CtrlOInsideTheListOpensNoSecondOne) {
  // Ctrl-O inside the list opens no second list, so only the list's own two activity entries are
  // written.
  runList({{30, "\x0f"}, {30, ""}, {1, kEsc}});
  EXPECT_TRUE(shots[1].shows("Node 1"));
  EXPECT_EQ(activityRecorder.written.size(), 2u);
}

TEST_F(WhosOnlineList, TheBaudOrLocal) {
  // A nonzero baud is shown as its number, and 0 as LOCAL.
  writeOnline(json::array({{{"userName", "Ann"}, {"baud", 28800}}, {{"userName", "Bob"}, {"baud", 0}}}));
  runList({{30, ""}, {1, kEsc}});
  EXPECT_EQ(shots[0].row(2, 72, 78), ".28800.");
  EXPECT_EQ(shots[0].row(6, 72, 78), ".LOCAL.");
}

struct ActivityCase {
  const char* name;
  bool writeFile;
  std::string contents;
  int status;
  std::string shown;
};

TEST_F(WhosOnlineList, ActivityFilesOfEveryShape) {
  // A status text is used only when the file is missing; an empty file shows nothing, the text
  // ends at CR, LF or Ctrl-Z, and it is cut to 75 bytes.
  const ActivityCase cases[] = {
      {"missing, status 0", false, "", 0, "Browsing a menu"},
      {"missing, status 7", false, "", 7, "New user logon"},
      {"missing, status 3 has no text", false, "", 3, ""},
      {"missing, status out of the table", false, "", 200, ""},
      {"empty", true, "", 0, ""},
      {"without line end", true, "Reading mail", 0, "Reading mail"},
      {"LF line end", true, "Upload\nmore", 0, "Upload"},
      {"Ctrl-Z ends it", true, "Door\x1agarbage", 0, "Door"},
      {"10 KB on one line", true, std::string(10240, 'A'), 0, std::string(75, 'A')},
  };
  for (const ActivityCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeOnline(json::array({{{"userName", "Ann"}, {"status", c.status}}}));
    std::filesystem::remove(root() + "/NODES/USERDOES.1");
    if (c.writeFile) writeNodeFile("USERDOES.1", c.contents);
    runList({{30, ""}, {1, kEsc}});
    EXPECT_EQ(shots[0].row(3), activityRow(c.shown));
  }
}

TEST_F(WhosOnlineList, OtherCallersTextIsShownWithItsColoursOnly) {
  // Macros in a caller's name, city and activity are shown as typed; only the colour code changes
  // anything.
  writeOnline(json::array({{{"userName", "@ZYNCLIK@"}, {"city", "@USERNAME@"}}}));
  writeNodeFile("USERDOES.1", "@X0CRed @WHO@ @POS:05@\r\n");
  runList({{30, ""}, {1, kEsc}});
  EXPECT_EQ(shots[0].row(2, 3, 13), ".@ZYNCLIK@.");
  EXPECT_EQ(shots[0].row(2, 39, 50), ".@USERNAME@.");
  const std::string row = shots[0].row(3);
  const size_t red = row.find("Red @WHO@ @POS:05@");
  ASSERT_NE(red, std::string::npos);
  EXPECT_EQ(shots[0].attribute(static_cast<int>(red) + 1, 3), 0x0C);
  for (const std::string& event : line.events) EXPECT_NE(event, "dtr low");
  EXPECT_EQ(activityRecorder.written.size(), 2u);
}

// Every control byte, DEL and ESC (here a name and a city of full length made of nothing else
// but an OSC title sequence), and a cursor report request are shown as dots and never reach the
// viewer's terminal; code page 437 letters stay as they are.
std::string allControlBytes() {
  // Bytes 0 to 31 and DEL; callers that need a shorter run take a slice of it.
  std::string bytes;
  for (int b = 0; b < 32; ++b) bytes += static_cast<char>(b);
  return bytes + '\x7f';
}

// ESC, CR and LF are allowed because the list's own output uses them; an OSC or cursor-report
// sequence is not.
bool carriesForeignControls(const std::string& sent) {
  for (char c : sent) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 32 && b != 0x1b && b != '\r' && b != '\n') || b == 0x7f) return true;
  }
  return sent.find("\x1b]") != std::string::npos || sent.find("\x1b[6n") != std::string::npos;
}

TEST_F(WhosOnlineList, ControlBytesInOtherCallersTextAreInert) {
  // A 214-byte record: the name is a length byte at offset 0 with its text from 1, and the city a
  // length byte at 75 with its text from 76.
  std::string record(214, '\0');
  const std::string name = allControlBytes() + "\x1b\x07";                  // 35, the field's capacity
  const std::string city = "\x1b]0;owned\x07" + allControlBytes().substr(1, 15);  // 25
  record[0] = static_cast<char>(name.size());
  record.replace(1, name.size(), name);
  record[75] = static_cast<char>(city.size());
  record.replace(76, city.size(), city);
  writeFile("USERON.BBS", record);
  writeNodeFile("USERDOES.1", "\x1b[6nCaf\x82 \x8e\x99\x9a \x1b[2J\r\n");
  runList({{30, ""}, {1, kEsc}});
  // Every byte of the 35-byte name is a control byte and is shown as 0xFA; in the city only the
  // printable "]0;owned" survives.
  EXPECT_EQ(shots[0].row(2, 3, 38), "." + std::string(35, '\xFA'));
  EXPECT_EQ(shots[0].row(2, 39, 64), ".\xFA]0;owned" + std::string(16, '\xFA'));
  EXPECT_NE(shots[0].row(3).find("\xFA[6nCaf\x82 \x8e\x99\x9a \xFA[2J"), std::string::npos) << shots[0].row(3);
  EXPECT_FALSE(carriesForeignControls(line.output));
}

TEST_F(WhosOnlineList, OnlySixNodesAreListedAndSelectable) {
  // With 8 or 12 records only six nodes are shown, 6 * 4 = 24 rows with the bottom bar on row 24,
  // and "7" starts nothing.
  for (int records : {8, 12}) {
    SCOPED_TRACE(records);
    json online = json::array();
    for (int k = 1; k <= records; ++k) online.push_back({{"userName", "Caller " + std::to_string(k)}});
    writeOnline(online);
    runList({{30, "7"}, {30, ""}, {1, kEsc}});
    EXPECT_NE(shots[0].row(24).find("(1..6)Send"), std::string::npos);
    EXPECT_TRUE(shots[0].shows("Caller 6"));
    EXPECT_FALSE(shots[1].shows("Caller 7"));
    EXPECT_EQ(activityRecorder.written.size(), 2u);  // "7" started no message
    activityRecorder.written.clear();
  }
}

TEST_F(WhosOnlineList, APartialLastRecordIsLeftForTheNextRefresh) {
  std::string bytes = readBytes(root() + "/USERON.BBS");
  // 100 trailing bytes are less than a 214-byte record, so they are not read and the list still
  // ends at node 2.
  writeFile("USERON.BBS", bytes + std::string(100, 'x'));
  runList({{30, ""}, {1, kEsc}});
  EXPECT_NE(shots[0].row(8).find("(1..2)Send"), std::string::npos);
}

TEST_F(WhosOnlineList, NoRecordsEndTheRunAtOnce) {
  // A missing or empty USERON.BBS makes WhosOnline return at once: no output, no saved screen, no
  // activity.
  for (const char* contents : {"missing", ""}) {
    SCOPED_TRACE(contents);
    std::filesystem::remove(root() + "/USERON.BBS");
    if (*contents == 0) writeFile("USERON.BBS", "");
    activityRecorder.written.clear();
    const std::string before = line.output;
    WhosOnline();
    EXPECT_EQ(terminal.screenDepth, 0);
    EXPECT_EQ(line.output, before);
    EXPECT_TRUE(activityRecorder.written.empty());
  }
}

TEST_F(WhosOnlineList, AFileRewrittenWhileShownIsFollowed) {
  const std::string two = readBytes(root() + "/USERON.BBS");
  // The first step leaves one record and 50 bytes, so node 2's rows stay free; the second writes
  // two records with Eve on node 2; the last step deletes the file, which ends the list without an
  // ESC.
  runList({{30, "", [&] { writeFile("USERON.BBS", two.substr(0, 214 + 50)); }},
           {30, "", [&] {
              writeOnline(json::array({{{"userName", "Tom Test"}, {"city", "Lisbon"}, {"calls", 12}},
                                       {{"userName", "Eve"}, {"city", "Porto"}}}));
            }},
           {30, ""},
           {1, "", [&] { std::filesystem::remove(root() + "/USERON.BBS"); }}});
  // One record read: node 2's rows are left as they were; then Eve arrives on node 2.
  EXPECT_EQ(shots[1].row(6), kFreeNameRow);
  EXPECT_NE(shots[2].row(6).find(".Eve."), std::string::npos);
  EXPECT_EQ(shots[2].row(7), activityRow("Browsing a menu"));
  // The file gone: the list ends by itself and the screen comes back.
  EXPECT_EQ(terminal.screenDepth, 0);
  EXPECT_EQ(activity.lastText.str(), kSaved);
}

TEST_F(WhosOnlineList, ANodeThatFallsFreeAndFillsAgainShowsItsActivity) {
  const json tom = {{"userName", "Tom Test"}};
  // Node 1 goes free and its activity row blanks; when Tom comes back, USERDOES.1 is read again.
  runList({{30, "", [&] { writeOnline(json::array({json::object(), json::object()})); }},
           {30, "", [&] { writeOnline(json::array({tom, json::object()})); }},
           {30, ""},
           {1, kEsc}});
  EXPECT_EQ(shots[1].row(3), kFreeActivityRow);
  EXPECT_EQ(shots[2].row(3), activityRow("Reading mail"));
}

}  // namespace
