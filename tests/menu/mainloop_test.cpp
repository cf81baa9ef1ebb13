// The menu cycle and the lightbar, as a caller on the line sees them: the first draw, moves,
// hotkeys with and without the caller's hot-keys setting, the wrap rules, the refresh, and the
// endings for a missing menu file and a menu with nothing in it for the caller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/shell_stage.h"

namespace {

using namespace shelltest;

const std::string kDown = "\x1b[B", kUp = "\x1b[A", kRight = "\x1b[C", kLeft = "\x1b[D";

// Three items: two in column 10, one beside them; the third goes back to the host.
const char* const kThreeItems = R"([
  {"type": 2, "data": "MAIN", "hotkey": "A", "column": 10, "row": 5, "width": 12, "displayText": "@X0E[A]@X07 Alpha"},
  {"type": 2, "data": "MAIN", "hotkey": "B", "column": 10, "row": 6, "width": 12, "displayText": "[B] Beta"},
  {"type": 10, "data": "BYE", "hotkey": "G", "column": 40, "row": 5, "width": 10, "displayText": "[G] Bye"}
])";

TEST_F(ShellStage, FirstDrawClearsTheScreenDrawsEveryItemAndHighlightsTheFirst) {
  writeMainMenu(json::parse(kThreeItems));
  EXPECT_EQ(run({""}), kStillRunning);
  EXPECT_EQ(sentBeforeScript(),
            "\x1b[0m\x1b[2J\x1b[H"                                          // clearScreen
            "\x1b[1;1f"                                                     // before the (missing) screen
            "\x1b[5;10f\x1b[1;33m[A]\x1b[0;37m Alpha   "                    // item 1, its own colours
            "\x1b[6;10f[B] Beta    "                                        // item 2, grey on black
            "\x1b[5;40f[G] Bye   "                                          // item 3
            "\x1b[5;10f\x1b[1;37;44m[A] Alpha   ");                         // item 1 highlighted, plain
  EXPECT_EQ(logLines(), std::vector<std::string>{"> 07-Mar 10:00:00 RA01 ZYN-menu  : Browsing 'MAIN'"});
}

TEST_F(ShellStage, DownSendsOnlyTheTwoItemsRedrawn) {
  writeMainMenu(json::parse(kThreeItems));
  run({"", kDown, ""});
  EXPECT_EQ(sentAfter(1),
            "\x1b[5;10f\x1b[0;37m\x1b[1;33m[A]\x1b[0;37m Alpha   "  // item 1 back to normal
            "\x1b[6;10f\x1b[1;37;44m[B] Beta    ");                  // item 2 in the highlight
  EXPECT_EQ(program.current, 2);
  EXPECT_EQ(platform::textScreen().cells[platform::cellOffset(10, 6) + 1], 0x1F);
  EXPECT_EQ(platform::textScreen().cells[platform::cellOffset(10, 5) + 1], 0x0E);
}

// A hotkey moves the highlight; with the caller's hot-keys setting it also runs the item.
struct HotkeyCase {
  const char* name;
  int hotKeys;  // userAttributes2
  std::vector<std::string> keys;
  bool handedOver;
};
void PrintTo(const HotkeyCase& c, std::ostream* os) { *os << c.name; }

class HotkeyTest : public ShellStage, public ::testing::WithParamInterface<HotkeyCase> {};

TEST_P(HotkeyTest, MovesOrRuns) {
  const HotkeyCase& c = GetParam();
  writeBoard({{"exitInfo", {{"userAttributes2", c.hotKeys}}},
              {"menus", {{"MAIN", plainMenu(json::parse(kThreeItems))}}}});
  std::vector<std::string> script{""};
  for (const std::string& k : c.keys) script.insert(script.end(), {k, ""});
  EXPECT_EQ(run(script), c.handedOver ? 0 : kStillRunning);
  const std::string move = "\x1b[5;10f\x1b[0;37m\x1b[1;33m[A]\x1b[0;37m Alpha   \x1b[5;40f\x1b[1;37;44m[G] Bye   ";
  EXPECT_EQ(sentAfter(1).substr(0, move.size()), move) << "the hotkey draws the old item and highlights its own";
  EXPECT_EQ(fileExists("menus/ZHAND1.mnu"), c.handedOver);
}

const HotkeyCase kHotkeyCases[] = {
    {"without_the_setting_only_moves", 0, {"g"}, false},
    {"without_the_setting_enter_then_runs", 0, {"g", "\r"}, true},
    {"with_the_setting_runs_at_once", 1, {"g"}, true},
    {"other_bits_of_the_setting_byte_do_not_count", 0xFE, {"g"}, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, HotkeyTest, ::testing::ValuesIn(kHotkeyCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(ShellStage, TwoItemsWithOneHotkeySelectTheLaterOne) {
  writeMainMenu(json::parse(R"([
    {"type": 2, "data": "MAIN", "hotkey": "Q", "column": 10, "row": 4, "width": 8, "displayText": "[Q] one"},
    {"type": 2, "data": "MAIN", "hotkey": "A", "column": 10, "row": 5, "width": 8, "displayText": "[A] two"},
    {"type": 2, "data": "MAIN", "hotkey": "A", "column": 10, "row": 6, "width": 8, "displayText": "[A] three"}
  ])"));
  run({"", "a", ""});
  EXPECT_EQ(program.current, 3);
}

TEST_F(ShellStage, AnItemOnRow24RunsAtOnceFromItsHotkeyWithoutTheSetting) {
  writeMainMenu(json::parse(R"([
    {"type": 2, "data": "MAIN", "hotkey": "A", "column": 10, "row": 5, "width": 8, "displayText": "[A] one"},
    {"type": 10, "data": "BYE", "hotkey": "Z", "column": 10, "row": 24, "width": 8, "displayText": "[Z] bye"}
  ])"));
  EXPECT_EQ(run({"", "z", ""}), 0);
  EXPECT_TRUE(fileExists("menus/ZHAND1.mnu"));
  EXPECT_EQ(sentAfter(1).find("\x1b[24;10f\x1b[1;37;44m"), std::string::npos) << "not highlighted first";
}

TEST_F(ShellStage, AnItemOnRow24IsReachedWithTheArrows) {
  writeMainMenu(json::parse(R"([
    {"type": 2, "data": "MAIN", "hotkey": "A", "column": 10, "row": 5, "width": 8, "displayText": "[A] one"},
    {"type": 10, "data": "BYE", "hotkey": "Z", "column": 10, "row": 24, "width": 8, "displayText": "[Z] bye"}
  ])"));
  run({"", kDown, ""});
  EXPECT_EQ(program.current, 2);
  EXPECT_TRUE(sentAfter(1).ends_with("\x1b[24;10f\x1b[1;37;44m[Z] bye "));
}

// The wrap rules: items given by position (hotkeys A, B, C... in order), the highlight put on
// one of them with its hotkey, then an arrow.
struct WrapCase {
  const char* name;
  std::vector<std::pair<int, int>> rowsAndColumns;
  char start;
  std::vector<std::string> arrows;
  int expected;
};
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class WrapTest : public ShellStage, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(WrapTest, SelectsTheExpectedItem) {
  const WrapCase& c = GetParam();
  json items = json::array();
  char key = 'A';
  for (auto [row, column] : c.rowsAndColumns) {
    items.push_back({{"type", 2}, {"data", "MAIN"}, {"hotkey", std::string(1, key)}, {"row", row},
                     {"column", column}, {"width", 1}, {"displayText", std::string(1, key)}});
    ++key;
  }
  writeMainMenu(items);
  std::vector<std::string> script{"", std::string(1, c.start), ""};
  for (const std::string& arrow : c.arrows) script.insert(script.end(), {arrow, ""});
  run(script);
  EXPECT_EQ(program.current, c.expected);
}

const WrapCase kWrapCases[] = {
    {"down_from_row_24_wraps_to_the_top", {{5, 10}, {9, 10}, {24, 10}}, 'A', {kUp, kDown}, 1},
    {"up_from_the_top_wraps_to_row_24", {{5, 10}, {9, 10}, {24, 10}}, 'A', {kUp}, 3},
    {"down_keeps_the_column", {{5, 10}, {6, 40}, {9, 10}}, 'A', {kDown}, 3},
    {"up_from_the_only_item_in_its_column_comes_back", {{5, 10}, {5, 40}}, 'B', {kUp}, 2},
    {"right_wraps_to_column_1", {{5, 10}, {5, 40}}, 'B', {kRight}, 1},
    {"right_from_column_80_looks_at_column_1", {{5, 80}, {5, 1}}, 'A', {kRight}, 2},
    {"left_wraps_past_column_1", {{5, 10}, {5, 40}}, 'A', {kLeft}, 2},
    {"left_never_reaches_column_80", {{5, 10}, {5, 80}}, 'A', {kLeft}, 1},
    {"left_from_column_80_alone_in_its_row_stays", {{5, 80}, {6, 10}}, 'A', {kLeft}, 1},
    {"an_item_on_row_25_is_passed_over", {{5, 10}, {24, 10}, {25, 10}}, 'A', {kUp, kDown}, 1},
    {"the_first_item_in_order_at_the_target_wins", {{5, 10}, {7, 10}, {7, 10}}, 'A', {kDown}, 2},
};
INSTANTIATE_TEST_SUITE_P(Cases, WrapTest, ::testing::ValuesIn(kWrapCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A hotkey-only item below the screen, whose command keeps the menu (who's online): the
// arrows then search the screen from its edge, or fall back to the first item on it.
TEST_F(ShellStage, ArrowsFromAnItemOffTheScreenFindAnItemOnIt) {
  writeBoard({{"exitInfo", {{"userAttributes2", 1}}},
              {"online", json::array({{{"userName", "Ann"}}})},
              {"menus", {{"MAIN", plainMenu(json::parse(R"([
    {"type": 2, "data": "MAIN", "hotkey": "A", "column": 7, "row": 10, "width": 8, "displayText": "[A] one"},
    {"type": 2, "data": "MAIN", "hotkey": "B", "column": 7, "row": 12, "width": 8, "displayText": "[B] two"},
    {"type": 52, "hotkey": "W", "column": 7, "row": 30, "width": 8, "displayText": "[W] who"},
    {"type": 52, "hotkey": "X", "column": 50, "row": 40, "width": 8, "displayText": "[X] who"}
  ])"))}}}});
  // Each list is left with Enter.
  run({"", "w", "", "\r", "", kUp, "", "x", "", "\r", "", kDown, "", "x", "", "\r", "", kLeft, ""});
  for (int shown : {1, 7, 13}) EXPECT_NE(sentAfter(shown).find("\xDA\\"), std::string::npos) << shown;
  EXPECT_EQ(program.savedSelection, 1);
  EXPECT_EQ(line.output.find("\x1b[30;"), std::string::npos) << "an item off the screen is never drawn";
  EXPECT_EQ(line.output.find("\x1b[40;"), std::string::npos);
  // Up from row 30 in column 7 finds row 12; down from row 40 in column 50 finds nothing and
  // takes the first item; left from column 50 on row 40 does the same.
  EXPECT_NE(sentAfter(5).find("\x1b[12;7f\x1b[1;37;44m[B] two"), std::string::npos);
  EXPECT_NE(sentAfter(11).find("\x1b[10;7f\x1b[1;37;44m[A] one"), std::string::npos);
  EXPECT_NE(sentAfter(17).find("\x1b[10;7f\x1b[1;37;44m[A] one"), std::string::npos);
  EXPECT_EQ(program.current, 1);
}

class NoRunTest : public ShellStage, public ::testing::WithParamInterface<const char*> {};

TEST_P(NoRunTest, HandsAGotoItemToTheHost) {
  writeMainMenu(json::parse(kThreeItems));
  EXPECT_EQ(run({"", "\r", ""}, {"/B28800", "/P1", "/N1", GetParam()}), 0);
  EXPECT_TRUE(fileExists("menus/ZHAND1.mnu"));
  ASSERT_EQ(logLines().size(), 2u);
  EXPECT_EQ(logLines()[1], "> 07-Mar 10:00:00 RA01 ZYN-menu  : MENUTYPE 2 DATA :MAIN");
  EXPECT_FALSE(fileExists("nodes/USERDOES.1"));
}
INSTANTIATE_TEST_SUITE_P(Spellings, NoRunTest, ::testing::Values("/NORUN", "/norun", "/NoRun"));

TEST_F(ShellStage, AMissingMenuFileIsReportedOnTheLocalScreenAndEndsTheProgram) {
  writeBoard({{"exitInfo", {{"menuStack", {"NOWHERE"}}}}, {"menus", {{"MAIN", plainMenu(json::parse(kThreeItems))}}}});
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(screenText(1, 1, 6), "ERROR ");
  const std::string notFound = "not found " + root + "/menus/\\NOWHERE.mnu";
  EXPECT_EQ(screenText(1, 2, static_cast<int>(notFound.size())), notFound);
  EXPECT_EQ(platform::textScreen().cells[platform::cellOffset(1, 1) + 1], 0x0C);
  EXPECT_EQ(line.output, "\x1b[0m\x1b[2J\x1b[H") << "the caller sees only the cleared screen";
}

// Every item denied (and hidden), or no record after the settings: the menu cannot be shown.
class EmptyMenuTest : public ShellStage, public ::testing::WithParamInterface<const char*> {};

TEST_P(EmptyMenuTest, EndsWithAReportInsteadOfDrawingNothing) {
  writeMainMenu(json::parse(GetParam()));
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(screenText(1, 1, 6), "ERROR ");
  EXPECT_EQ(screenText(1, 2, 27), "no item for this caller in ");
  ASSERT_EQ(logLines().size(), 2u);
  EXPECT_EQ(logLines()[1], "> 07-Mar 10:00:00 RA01 ZYN-menu  : menu 'MAIN' has no item for this caller");
  EXPECT_EQ(line.output, "\x1b[0m\x1b[2J\x1b[H");
}
INSTANTIATE_TEST_SUITE_P(Menus, EmptyMenuTest,
                         ::testing::Values("[]", R"([{"type": 2, "data": "X", "hotkey": "A", "row": 5, "column": 5,
                                                     "width": 5, "minSecurity": 200, "displayText": "secret"}])"));

TEST_F(ShellStage, AnItemShowingTheTimeLeftIsRedrawnWithinASecondOfTheMinuteChanging) {
  writeMainMenu(json::parse(R"([
    {"type": 2, "data": "MAIN", "hotkey": "A", "column": 10, "row": 5, "width": 12, "displayText": "[A] one"},
    {"type": 2, "data": "MAIN", "hotkey": "T", "column": 10, "row": 6, "width": 20, "displayText": "@TIMELEFT@ min"}
  ])"));
  // Seventy seconds of an idle caller, one hundredth at a time.
  run(std::vector<std::string>(7000, ""));
  std::vector<size_t> redraws;
  for (size_t k = 0; k < marks.size(); ++k)
    if (!sentAfter(k).empty()) redraws.push_back(k);
  ASSERT_EQ(redraws.size(), 1u) << "nothing else is sent while the caller is idle";
  // The width counts the text as written: the expanded value is shorter.
  EXPECT_EQ(sentAfter(redraws[0]), "\x1b[6;10f\x1b[0;37m59 min      ");
  // The minute turns after 6000 hundredths; the refresh comes about a second later at most.
  EXPECT_GE(redraws[0], 5999u);
  EXPECT_LE(redraws[0], 6000u + 103u);
}

}  // namespace
