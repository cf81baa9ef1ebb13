// The menu commands: going to another menu with its area options, running a program, who's
// online, and the hand-over of every other command in a three-record menu file for the host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/fake/fake_exec.h"
#include "support/shell_stage.h"

namespace {

using namespace shelltest;

// The down-arrow key sequence that these tests feed in to move the selection one item down.
const std::string kDown = "\x1b[B";

// At most SessionRecord::kSize bytes are copied. A longer file is cut, and with a shorter one the
// rest of raw stays as the record was constructed.
SessionRecord sessionRecordIn(const std::string& bytes) {
  SessionRecord record;
  std::memcpy(record.raw, bytes.data(), std::min(bytes.size(), SessionRecord::kSize));
  return record;
}

// Each call gives a menu with one type-10 item on hotkey Q, and only the shown text differs
// between menus.
json oneItemMenu(const std::string& text) {
  return plainMenu(json::array({{{"type", 10}, {"data", "BYE"}, {"hotkey", "Q"}, {"row", 5}, {"column", 5},
                                 {"width", 10}, {"displayText", text}}}));
}

// ---- Going to another menu ----

struct GotoCase {
  const char* name;
  const char* data;
  const char* menuShown;
  // These are the expected areas and groups after the jump. In every case, one that no option sets
  // stays at 1.
  uint16_t fileArea, fileGroup, msgArea, msgGroup;
};
// gtest uses PrintTo to show a parameter in failure output, so a failing case is named rather than
// dumped as bytes.
void PrintTo(const GotoCase& c, std::ostream* os) { *os << c.name; }

class GotoTest : public ShellStage, public ::testing::WithParamInterface<GotoCase> {};

TEST_P(GotoTest, ReplacesTheTopMenuSetsTheAreasAndReloads) {
  const GotoCase& c = GetParam();
  // Item A jumps as the case says and item B stays on MAIN. FILES and SUBMENUX exist, so both a
  // named menu and a cut name have a file to load.
  writeBoard({{"menus",
               {{"MAIN", plainMenu(json::array({{{"type", 2}, {"data", c.data}, {"hotkey", "A"}, {"row", 5},
                                                 {"column", 5}, {"width", 10}, {"displayText", "go"}},
                                                {{"type", 2}, {"data", "MAIN"}, {"hotkey", "B"}, {"row", 6},
                                                 {"column", 5}, {"width", 10}, {"displayText", "stay"}}}))},
                {"FILES", oneItemMenu("files")},
                {"SUBMENUX", oneItemMenu("sub")}}}});
  // Down to B, up to A, then Enter, so the jump runs from a selection that has moved and come
  // back.
  EXPECT_EQ(run({"", kDown, "", "\x1b[A", "", "\r", ""}), kStillRunning);
  ASSERT_EQ(logLines().size(), 2u);
  // The first log line is the first load of MAIN, and the second is the reload, naming the menu
  // after the name was cut.
  EXPECT_EQ(logLines()[1], std::string("> 07-Mar 10:00:00 RA01 ZYN-menu  : Browsing '") + c.menuShown + "'");
  const SessionRecord caller = sessionRecordIn(fileText("EXITINFO.BBS"));
  // The record written out must carry the new menu at the top of its stack, not pushed on top of
  // MAIN.
  EXPECT_EQ(caller.menuStack(caller.menuStackPointer()).str(), c.menuShown);
  EXPECT_EQ(caller.fileArea(), c.fileArea);
  EXPECT_EQ(caller.fileGroup(), c.fileGroup);
  EXPECT_EQ(caller.msgArea(), c.msgArea);
  EXPECT_EQ(caller.msgGroup(), c.msgGroup);
  EXPECT_EQ(program.current, 1) << "the new menu starts on its first item";
}

// "SUBMENUXYZ" is cut to its first 8 characters, "SUBMENUX". The value 70000 keeps its low 16
// bits: 70000 - 65536 = 4464. Option names match in any case, an unknown option such as /Q is
// skipped, and an eleventh option is still read.
const GotoCase kGotoCases[] = {
    {"areas_and_groups", "FILES /F=12 /FG=3", "FILES", 12, 3, 1, 1},
    {"the_name_is_cut_to_8_characters", "SUBMENUXYZ", "SUBMENUX", 1, 1, 1, 1},
    {"options_in_lower_case", "MAIN /m=5", "MAIN", 1, 1, 5, 1},
    {"message_group_and_an_unknown_option", "MAIN /MG=7 /Q=3", "MAIN", 1, 1, 1, 7},
    {"a_value_that_is_not_a_number_changes_nothing", "MAIN /F=abc /M=2", "MAIN", 1, 1, 2, 1},
    {"the_low_16_bits_of_the_value", "MAIN /F=70000", "MAIN", 4464, 1, 1, 1},
    {"more_than_ten_options_all_count", "MAIN /Q /Q /Q /Q /Q /Q /Q /Q /Q /Q /FG=9", "MAIN", 1, 9, 1, 1},
};
// Case names become test names, and gtest accepts only letters, digits and underscores in them.
INSTANTIATE_TEST_SUITE_P(Cases, GotoTest, ::testing::ValuesIn(kGotoCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// ---- External programs ----

std::vector<std::string> programRuns;
// These are globals because the runner's callback is a lambda that captures nothing, so it can
// only reach state outside the fixture. SetUp clears them for each test.
std::string activityDuringRun;

// The item's program starts through the command interpreter; the fake runner stands in for it.
class ProgramTest : public ShellStage {
 protected:
  void SetUp() override {
    ShellStage::SetUp();
    platform::setProgramRunner(&runner);
    programRuns.clear();
    activityDuringRun.clear();
    runner.whileRunning = [](const platform::ProgramStart& start) {
      programRuns.push_back(start.tail);
      // The activity file for node 1 is read while the program runs, to see what the shell left in
      // it during the run.
      std::ifstream in(std::string(getenv("RA")) + "/nodes/USERDOES.1", std::ios::binary);
      activityDuringRun.assign(std::istreambuf_iterator<char>(in), {});
    };
    // Item D runs a .BAT line with *N, and item O sits on row 30.
    writeBoard({{"exitInfo", {{"userAttributes2", 1}}},
                {"menus", {{"MAIN", plainMenu(json::parse(R"([
      {"type": 2, "data": "MAIN", "hotkey": "A", "column": 7, "row": 5, "width": 10, "displayText": "stay"},
      {"type": 7, "data": "DOOR.BAT *N", "hotkey": "D", "column": 7, "row": 10, "width": 10, "displayText": "door"},
      {"type": 7, "data": "OTHER.BAT", "hotkey": "O", "column": 7, "row": 30, "width": 10, "displayText": "other"}
    ])"))}}}});
  }
  void TearDown() override {
    // The runner is cleared before the base teardown, so nothing is left pointing at this
    // fixture's runner once it is destroyed.
    platform::setProgramRunner(nullptr);
    ShellStage::TearDown();
  }
  platform::FakeProgramRunner runner;
};

TEST_F(ProgramTest, RunsTheCommandLineAndSelectsTheItemAgain) {
  EXPECT_EQ(run({"", kDown, "", "\r", ""}), kStillRunning);
  // *N becomes node 1, and "/C " goes in front because a .BAT line runs through the command
  // interpreter.
  EXPECT_EQ(programRuns, std::vector<std::string>{"/C DOOR.BAT 1"});
  EXPECT_EQ(activityDuringRun, "\r\n");
  // The item's data is logged as written, before expansion, and the menu is loaded again after the
  // program.
  EXPECT_EQ(logLines(), (std::vector<std::string>{"> 07-Mar 10:00:00 RA01 ZYN-menu  : Browsing 'MAIN'",
                                                  "> 07-Mar 10:00:00 RA01 ZYN-menu  : EXEC DOOR.BAT *N",
                                                  "> 07-Mar 10:00:00 RA01 ZYN-menu  : Browsing 'MAIN'"}));
  // After the reload, the item that ran, the second one, is selected again.
  EXPECT_EQ(program.current, 2);
}

TEST_F(ProgramTest, AnItemOffTheScreenLeavesTheFirstItemSelected) {
  // Hotkey "o" runs item O directly, and its tail keeps the blank after the name even with no
  // arguments.
  EXPECT_EQ(run({"", kDown, "", "o", ""}), kStillRunning);
  EXPECT_EQ(programRuns, std::vector<std::string>{"/C OTHER.BAT "});
  // Item O is on row 30, so after the reload the selection goes back to the first item rather than
  // to O.
  EXPECT_EQ(program.current, 1);
}

TEST_F(ProgramTest, AProgramThatLeavesAShorterMenuLeavesTheFirstItemSelected) {
  writeBoard({{"menus", {{"SMALL", oneItemMenu("only")}}}});
  runner.whileRunning = [](const platform::ProgramStart&) {
    const std::string menus = std::string(getenv("RA")) + "/menus/";
    // Renaming during the run swaps MAIN for the one-item menu, so the reload finds one item and
    // cannot keep selection 2.
    std::filesystem::rename(menus + "SMALL.mnu", menus + "MAIN.mnu");
  };
  EXPECT_EQ(run({"", kDown, "", "\r", ""}), kStillRunning);
  EXPECT_EQ(menu.itemCount, 1);
  EXPECT_EQ(program.current, 1);
}

// ---- Who's online ----

// How many times the who's-online list's frame was drawn for the caller.
size_t listsDrawn(const std::string& output) {
  size_t lists = 0;
  // The count goes up for each occurrence of the frame's two-byte mark, each search starting one
  // byte past the last hit.
  for (size_t at = output.find("\xDA\\"); at != std::string::npos; at = output.find("\xDA\\", at + 1)) ++lists;
  return lists;
}

class WhosOnlineTest : public ShellStage, public ::testing::WithParamInterface<int> {};

TEST_P(WhosOnlineTest, ShowsTheListAndKeepsTheMenu) {
  // The same item is built with type 52 and with type 54, so both show the who's-online list.
  writeMainMenu(json::array({{{"type", GetParam()}, {"hotkey", "W"}, {"row", 5}, {"column", 5}, {"width", 10},
                              {"displayText", "who"}}}));
  writeBoard({{"online", json::array({{{"userName", "Ann"}}})}});
  // Enter runs the item, and Enter in the list leaves it.
  EXPECT_EQ(run({"", "\r", "", "\r", "", "\r", "", "\r", ""}), kStillRunning);
  EXPECT_EQ(listsDrawn(line.output), 2u);
  // A single log line means the menu was never reloaded after the list.
  EXPECT_EQ(logLines().size(), 1u) << "no reload";
  EXPECT_EQ(program.savedSelection, 0);
}
INSTANTIATE_TEST_SUITE_P(Types, WhosOnlineTest, ::testing::Values(52, 54));

TEST_F(ShellStage, EnterOnAnItemShowingTheNoAccessTextDoesNothing) {
  // The first item needs security 200 but is shown with its no-access text, and it is selected at
  // start. Both items are type 10.
  writeMainMenu(json::parse(R"([
    {"type": 10, "data": "X", "hotkey": "S", "column": 5, "row": 5, "width": 12, "minSecurity": 200,
     "showNoAccess": true, "displayText": "secret"},
    {"type": 10, "data": "Y", "hotkey": "Q", "column": 5, "row": 6, "width": 12, "displayText": "open"}
  ])"));
  EXPECT_EQ(run({"", "\r", ""}), kStillRunning);
  // No hand-over file and no second log line show that Enter on the barred item did nothing.
  EXPECT_FALSE(fileExists("menus/ZHAND1.mnu"));
  EXPECT_EQ(logLines().size(), 1u);
}

// ---- The hand-over ----

// The goodbye item, with bytes in the fields the shell never reads, behind two redirect records.
json handOverBoard() {
  // The required flags match the caller's flags, so the goodbye item is allowed. The poked bytes
  // sit at offsets the shell does not read, so they must reach the hand-over file unchanged. Node
  // 1's redirect names ZHAND1.
  return json::parse(R"({"exitInfo": {"flags": [1, 0, 2, 0]}, "menus": {"MAIN": {
    "header": {"normalForeground": 7, "normalBackground": 0, "highlightForeground": 15,
               "highlightBackground": 1, "flashing": false, "poke": [{"offset": 420, "bytes": [1, 2, 3]}]},
    "redirects": [{"nodes": [1], "target": "ZHAND1", "poke": [{"offset": 5, "bytes": [9, 8, 7, 6]}]},
                  {"nodes": [2], "target": "ZHAND2"}],
    "settings": {"screen": "NOSCREEN", "idleThreshold": 100000},
    "items": [
      {"type": 2, "data": "MAIN", "hotkey": "A", "column": 5, "row": 4, "width": 10, "displayText": "stay"},
      {"type": 10, "data": "GOODBYE NOW", "hotkey": "G", "column": 42, "row": 14, "width": 33,
       "minSecurity": 5, "maxSecurity": 100, "requiredFlags": [1, 0, 2, 0],
       "displayText": "@X0C[G]@X07 Goodbye", "foreground": 7,
       "poke": [{"offset": 71, "bytes": [170, 187]}, {"offset": 300, "text": "tail"}, {"offset": 450, "bytes": [255]}]}
    ]}}})");
}

TEST_F(ShellStage, HandOverWritesTheThreeRecordsLogsAndEnds) {
  writeBoard(handOverBoard());
  // The menu file is read before the run, so the expected bytes come from the file as the board
  // wrote it.
  const std::string menuFile = fileText("menus/MAIN.mnu");
  EXPECT_EQ(run({"", "g", "", "\r", ""}), 0);

  // Header as read; the item as the host's automatic command at no position; the redirect
  // record for this node naming the menu the item came from.
  std::string item = menuRecordBytes(menuFile, 6);
  for (int offset = 27; offset < 39; ++offset) item[offset] = 0;
  item[131] = 1;
  item[132] = ';';
  item[267] = 1;
  item[268] = 1;
  std::string back = menuRecordBytes(menuFile, 2);
  // Five bytes at offset 276 become a length byte of 4 followed by MAIN.
  back.replace(276, 5, std::string("\x04MAIN", 5));
  EXPECT_EQ(fileText("menus/ZHAND1.mnu"), menuRecordBytes(menuFile, 0) + item + back);

  EXPECT_EQ(logLines(), (std::vector<std::string>{"> 07-Mar 10:00:00 RA01 ZYN-menu  : Browsing 'MAIN'",
                                                  "> 07-Mar 10:00:00 RA01 ZYN-menu  : MENUTYPE 10 DATA :GOODBYE NOW"}));
  // The output ends with the screen reset and cleared and the farewell line, which is the last
  // thing sent.
  EXPECT_TRUE(line.output.ends_with("\x1b[0m\x1b[2J\x1b[H\x1b[0m\x1b[2J\x1b[H"
                                    "ZYN-Menu \x1b[1;37m1.06\x1b[0;37m - back to the board we go ...\r\n"));
  // The activity file for node 1 is gone once the shell hands over.
  EXPECT_FALSE(fileExists("nodes/USERDOES.1"));
  EXPECT_EQ(line.events.back(), "purge output") << "what was still going out is dropped first";
}

TEST_F(ShellStage, TheHandOverKeepsTheRedirectOfAnEarlierMenu) {
  json board = handOverBoard();
  // MAIN's first item now jumps to FILES, which has no redirects of its own. The header is taken
  // from FILES, while the redirect record still comes from MAIN.
  board["menus"]["MAIN"]["items"][0]["data"] = "FILES";
  board["menus"]["FILES"] = oneItemMenu("bye");
  board["menus"]["FILES"]["redirects"] = json::array();
  writeBoard(board);
  const std::string mainFile = fileText("menus/MAIN.mnu");
  const std::string filesFile = fileText("menus/FILES.mnu");
  EXPECT_EQ(run({"", "\r", "", "\r", ""}), 0);
  const std::string written = fileText("menus/ZHAND1.mnu");
  ASSERT_EQ(written.size(), 3 * MenuRecord::kSize);
  EXPECT_EQ(menuRecordBytes(written, 0), menuRecordBytes(filesFile, 0));
  std::string back = menuRecordBytes(mainFile, 2);
  back.replace(276, 5, std::string("\x04MAIN", 5));
  EXPECT_EQ(menuRecordBytes(written, 2), back);
  EXPECT_EQ(logLines().back(), "> 07-Mar 10:00:00 RA01 ZYN-menu  : MENUTYPE 10 DATA :BYE");
}

TEST_F(ShellStage, AHandOverWithoutARedirectForThisNodeSaysSoInTheLog) {
  json board = handOverBoard();
  board["menus"]["MAIN"]["redirects"] = json::array();
  writeBoard(board);
  EXPECT_EQ(run({"", "g", "", "\r", ""}), 0);
  // With no target name, the three records are still written, to a file named only by the
  // extension.
  EXPECT_EQ(fileText("menus/.mnu").size(), 3 * MenuRecord::kSize);
  EXPECT_EQ(logLines().back(), "> 07-Mar 10:00:00 RA01 ZYN-menu  : no menu names a hand-over menu for node 1");
}

TEST_F(ShellStage, AHandOverFileThatCannotBeWrittenIsARuntimeError) {
  writeBoard(handOverBoard());
  // A directory in place of ZHAND1.mnu makes the write fail, and run returns the runtime error's
  // code rather than 0.
  std::filesystem::create_directory(root + "/menus/ZHAND1.mnu");
  const int code = run({"", "g", "", "\r", ""});
  EXPECT_NE(code, 0);
  EXPECT_EQ(code, runtimeError.code);
  EXPECT_EQ(runtimeError.place, "executeItem: writing the hand-over menu");
}

}  // namespace
