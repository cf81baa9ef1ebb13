// The screen decorations with the fake clock and a fixed sequence of random numbers: logo
// slots, the random line, flashing items, the prompt scroller, and their calls from the menu
// cycle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/shell_stage.h"
#include "toolbox/toolbox.h"

namespace {

using namespace shelltest;

class DecorationsTest : public ShellStage {
 protected:
  // Paths are relative to the stage's root, and the parent directories are made first, so nested
  // names such as "logos/A.ANS" or "prompts/P7.PRM" can be written in one call.
  void write(const std::string& relative, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(root + "/" + relative).parent_path());
    std::ofstream(root + "/" + relative, std::ios::binary) << bytes;
  }

  // Always uses slot 3. Row 2, column 50 is why every logo pass begins with the cursor move
  // "\x1b[2;50f". The mask gets the root prefixed, and the interval is in seconds: 10 here means
  // 1000 hundredths of the fake clock.
  LogoSlot& logoSlot(const std::string& mask, int interval) {
    LogoSlot& slot = menu.logoSlots[3];
    slot.active = true;
    slot.interval = static_cast<uint16_t>(interval);
    slot.fileMask = Str(root + "/" + mask);
    slot.row = 2;
    slot.column = 50;
    slot.lastChange = SecondsSinceMidnight();
    return slot;
  }

  // `i` is one-based and stored at items[i - 1]. The width of 8 is why item texts come back
  // padded, as "three   ". itemCount only ever grows, so adding item 2 before item 1 still leaves
  // a count of 2.
  void item(int i, int row, int column, const std::string& text) {
    MenuRecord& record = menu.items[i - 1];
    record.setRow(row);
    record.setColumn(column);
    record.setWidth(8);
    record.setDisplayText(Str(text));
    if (menu.itemCount < i) menu.itemCount = i;
  }

  // The prompt file `text` as the only one in the prompt directory, loaded as a menu start does.
  void loadPrompt(const std::string& text) {
    write("prompts/ONE.PRM", text);
    menu.prompt.enabled = true;
    menu.prompt.row = 19;
    menu.prompt.column = 6;
    menu.prompt.directory = Str(root + "/prompts/");
    menu.prompt.fileMask = "*.PRM";
    // Putting lastStep ten seconds back makes the first promptStep due at once, whatever stepDelay
    // the file sets.
    prompt.lastStep = HundredthsSinceMidnight() - 1000;
    allocatePromptLines();
    loadPromptFile();
  }

  // What `steps` prompt steps show, one step every stepDelay.
  std::vector<std::string> scroll(int steps) {
    std::vector<std::string> shown;
    for (int n = 0; n < steps; ++n) {
      line.output.clear();
      promptStep();
      // The prompt sits at row 19, column 6. The text after that 7-byte cursor move is what the
      // step showed, and "-" records a step that sent nothing there.
      size_t at = line.output.find("\x1b[19;6f");
      shown.push_back(at == std::string::npos ? "-" : line.output.substr(at + 7));
      // Steps are stepDelay units of five hundredths apart. For "2 Y 4 0", stepDelay is 5, so the
      // clock moves 25 hundredths per step.
      clock.advance(5 * prompt.stepDelay);
    }
    return shown;
  }
};

// ---- Logos ----

std::string pictureIn(const std::string& sent) {
  // Tells which of the three test pictures a pass sent, or "" when it sent none.
  for (const char* name : {"first", "second", "third"})
    if (sent.find(name) != std::string::npos) return name;
  return "";
}

TEST_F(DecorationsTest, ALogoSlotChangesEveryIntervalAndNeverShowsOnePictureTwiceInARow) {
  write("logos/A.ANS", "first");
  write("logos/B.ANS", "second");
  write("logos/C.ANS", "third");
  logoSlot("logos/*.ANS", 10);
  // A draw equal to the picture on screen is drawn again. At second 10 the draws 0 and 0 are
  // passed over before 1 gives "second", and at second 20 the draws 1 and 1 are passed over before
  // 2 gives "third".
  randomNumbers = {0, 0, 0, 1, 1, 1, 2, 0, 2, 1};
  std::vector<std::pair<int, std::string>> shown;
  for (int second = 0; second <= 60; ++second) {
    line.output.clear();
    logoPass();
    if (!line.output.empty()) {
      EXPECT_TRUE(line.output.starts_with("\x1b[2;50f")) << second;
      shown.emplace_back(second, pictureIn(line.output));
    }
    clock.advance(100);
  }
  EXPECT_EQ(shown, (std::vector<std::pair<int, std::string>>{
                       {0, "first"}, {10, "second"}, {20, "third"}, {30, "first"},
                       {40, "third"}, {50, "second"}, {60, "first"}}));
  // The screen model keeps the last picture at column 50, row 2 after the loop.
  EXPECT_EQ(screenText(50, 2, 5), "first");
}

// With one file the no-repeat rule cannot hold, so the same picture is drawn again at each
// interval rather than skipped.
TEST_F(DecorationsTest, ALogoSlotWithOnePictureShowsItEveryInterval) {
  write("logos/ONLY.ANS", "first");
  logoSlot("logos/*.ANS", 10);
  std::vector<int> changes;
  for (int second = 0; second <= 30; ++second) {
    line.output.clear();
    logoPass();
    if (pictureIn(line.output) == "first") changes.push_back(second);
    clock.advance(100);
  }
  EXPECT_EQ(changes, (std::vector<int>{0, 10, 20, 30}));
}

// The cursor move is still sent, but nothing is written, so "keep" survives. After 5 seconds
// nothing is sent; the retry comes only after the full 10.
TEST_F(DecorationsTest, AMaskMatchingNothingLeavesItsAreaUntouched) {
  platform::consoleGotoXY(50, 2);
  platform::consoleWrite("keep");
  logoSlot("logos/*.ANS", 10);
  logoPass();
  EXPECT_EQ(line.output, "\x1b[2;50f");
  EXPECT_EQ(screenText(50, 2, 4), "keep");
  line.output.clear();
  clock.advance(500);
  logoPass();
  EXPECT_EQ(line.output, "") << "not due yet";
  clock.advance(500);
  logoPass();
  EXPECT_EQ(line.output, "\x1b[2;50f") << "tried again after the interval";
}

TEST_F(DecorationsTest, ALogoDueAcrossMidnightChangesAtOnce) {
  write("logos/A.ANS", "first");
  write("logos/B.ANS", "second");
  // The slot's last change is stamped at 23:59:55.
  clock.set(23, 59, 55);
  logoSlot("logos/*.ANS", 10);
  randomNumbers = {0, 1};
  logoPass();
  // Only 8 seconds have passed, fewer than the 10-second interval. Yet the change comes at once,
  // because the seconds-since-midnight count has wrapped.
  clock.advance(800);  // 00:00:03
  line.output.clear();
  logoPass();
  EXPECT_EQ(pictureIn(line.output), "second");
}

// ---- The random line ----

class RandomLineTest : public DecorationsTest {
 protected:
  void SetUp() override {
    DecorationsTest::SetUp();
    RandomLine& settings = menu.randomLine;
    settings.enabled = true;
    settings.fileName = Str(root + "/RANDOM.TXT");
    // Foreground 11 on background 0 is sent as "\x1b[1;36m", bright cyan.
    settings.foreground = 11;
    settings.background = 0;
    settings.column = 4;
    settings.row = 22;
    settings.width = 30;
  }
};

TEST_F(RandomLineTest, ShowsOneLineOfTheFilePaddedToTheWidth) {
  write("RANDOM.TXT", "one\ntwo\nthree\nfour\nfive\n");
  int32_t asked = 0;
  setRandomSource([&](int32_t n) {
    asked = n;
    return 2;
  });
  showRandomLine();
  // The source is asked for a number below the 5 lines of the file. The answer 2 picks the third
  // line, "three", which is then padded with 25 spaces to width 30.
  EXPECT_EQ(asked, 5);
  EXPECT_EQ(line.output, "\x1b[22;4f\x1b[1;36mthree" + std::string(25, ' '));
}

TEST_F(RandomLineTest, AnEmptyFileShowsABlankLineOfTheWidth) {
  write("RANDOM.TXT", "");
  showRandomLine();
  EXPECT_EQ(line.output, "\x1b[22;4f\x1b[1;36m" + std::string(30, ' '));
}

// A missing file sends nothing at all, not even the cursor move, unlike an empty file.
TEST_F(RandomLineTest, AMissingFileShowsNothing) {
  showRandomLine();
  EXPECT_EQ(line.output, "");
}

// ---- Flashing ----

class FlashTest : public DecorationsTest {
 protected:
  void SetUp() override {
    DecorationsTest::SetUp();
    menu.normalForeground = 7;
    menu.normalBackground = 0;
    menu.flashDelay = 20;
    item(1, 5, 10, "one");
    item(2, 6, 10, "two");
    // Item 3 carries its own colour code. After a flash it is drawn in normal colours and then in
    // that code's colours, "\x1b[1;33m".
    item(3, 7, 10, "@X0Ethree");
    program.current = 1;
    // The console's current colours are set to the normal look, and the output is cleared so each
    // test sees only what the flash sends.
    sendText("\x1b[0;37m");
    line.output.clear();
  }
};

TEST_F(FlashTest, ShowsARandomColourForThreeDelaysThenTheNormalLook) {
  randomNumbers = {0, 2, 12};  // item 1 is the selected one: drawn again; item 3; light red
  std::vector<size_t> sentPerQuantum;
  idle.onQuantum = [&] { sentPerQuantum.push_back(line.output.size()); };
  const long start = clock.hundredthsOfDay();
  flashItem();
  // flashDelay is 20 hundredths, so three delays take 60 hundredths, one idle quantum each.
  EXPECT_EQ(clock.hundredthsOfDay() - start, 60);
  const std::string on = "\x1b[7;10f\x1b[1;31mthree   ";
  ASSERT_EQ(sentPerQuantum.size(), 60u);
  for (size_t size : sentPerQuantum) EXPECT_EQ(size, on.size()) << "the random colour stays for 0.6 seconds";
  EXPECT_EQ(line.output, on + "\x1b[7;10f\x1b[0;37m\x1b[1;33mthree   ");
}

TEST_F(FlashTest, AKeyEndsTheFlashAtOnce) {
  // Draw 1 picks item 2 and draw 4 picks red ("\x1b[0;31m"). Because a key is waiting, the normal
  // look is sent straight after, with no quantum spent.
  randomNumbers = {1, 4};
  line.type("x");
  const long start = clock.hundredthsOfDay();
  flashItem();
  EXPECT_EQ(clock.hundredthsOfDay(), start);
  EXPECT_EQ(line.output, "\x1b[6;10f\x1b[0;31mtwo     \x1b[6;10f\x1b[0;37mtwo     ");
  EXPECT_EQ(line.pendingInput(), "x") << "the key is left for the menu";
}

TEST_F(FlashTest, NothingFlashesWhenTheSelectedItemIsTheOnlyOneOnTheScreen) {
  // Row 30 and column 90 put items 2 and 3 off the screen. Only the selected item 1 is left to
  // choose from, so no draw, no output and no time is used.
  item(2, 30, 10, "below");
  item(3, 7, 90, "beside");
  const long start = clock.hundredthsOfDay();
  flashItem();
  EXPECT_EQ(line.output, "");
  EXPECT_EQ(clock.hundredthsOfDay(), start);
}

// ---- The prompt scroller ----

struct PromptCase {
  const char* name;
  // The file's whole contents. Its first line gives the declared line count, then Yes/No (or Y/N)
  // for back-and-forth, then the step delay.
  const char* file;
  // What each successive step shows: the text after the cursor move, or "-".
  std::vector<std::string> shown;
};
// Makes gtest print a case by its name instead of dumping the file bytes.
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class PromptTest : public DecorationsTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PromptTest, ScrollsTheLinesInOrder) {
  loadPrompt(GetParam().file);
  EXPECT_EQ(scroll(static_cast<int>(GetParam().shown.size())), GetParam().shown);
}

// Back-and-forth shows each end line twice (L3 L2 L1 L1 L2). A loop starts over after the last
// line. A declared count above the lines held loops over the lines held, and one below it uses
// only the first lines declared.
const PromptCase kPromptCases[] = {
    {"yes_runs_back_and_forth", "3 Yes 0 0\r\nL1\r\nL2\r\nL3\r\n",
     {"L1", "L2", "L3", "L2", "L1", "L1", "L2", "L3", "L2", "L1", "L1"}},
    {"no_loops", "3 No 0 0\nL1\nL2\nL3\n", {"L1", "L2", "L3", "L1", "L2", "L3", "L1"}},
    {"ten_declared_six_held", "10 N 1 0\nL1\nL2\nL3\nL4\nL5\nL6\n",
     {"L1", "L2", "L3", "L4", "L5", "L6", "L1", "L2"}},
    {"fewer_declared_than_held", "2 N 0 0\nL1\nL2\nL3\n", {"L1", "L2", "L1"}},
    {"a_single_line_back_and_forth_repeats", "1 Y 0 0\nL1\n", {"L1", "L1", "L1"}},
    {"no_lines_show_nothing", "0 Y 0 0\n", {"-", "-"}},
    {"an_empty_file_shows_nothing", "", {"-", "-"}},
    {"a_garbled_first_line_shows_nothing", "many lines\nL1\n", {"-", "-"}},
};
// Each instance is named after its case, for example
// Files/PromptTest.ScrollsTheLinesInOrder/no_loops.
INSTANTIATE_TEST_SUITE_P(Files, PromptTest, ::testing::ValuesIn(kPromptCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(DecorationsTest, PromptLinesAreCutTo150Characters) {
  loadPrompt("1 N 0 0\n" + std::string(149, 'a') + "bcd\nnext\n");
  // The 152-character line keeps its first 150 characters, 149 "a" and the "b". With one line
  // declared, the second step shows it again.
  EXPECT_EQ(scroll(2), (std::vector<std::string>{std::string(149, 'a') + "b", std::string(149, 'a') + "b"}));
}

TEST_F(DecorationsTest, APromptStepWaitsForItsDelay) {
  loadPrompt("2 Y 4 0\nL1\nL2\n");  // a step every (4 + 1) x 5 = 25 hundredths
  EXPECT_EQ(prompt.stepDelay, 5);
  promptStep();
  line.output.clear();
  clock.advance(24);
  promptStep();
  EXPECT_EQ(line.output, "") << "not due: nothing sent";
  clock.advance(1);
  promptStep();
  EXPECT_TRUE(line.output.ends_with("\x1b[19;6fL2"));
}

TEST_F(DecorationsTest, APromptLineStartsInTheColoursTheLastOneLeft) {
  // "@X0B" leaves the colours light cyan on black, sent as "1;36;40". sendColoured changes them to
  // 1/14, and the next step restores 1;36;40 before its cursor move.
  loadPrompt("2 N 0 0\n@X0BL1\nL2\n");
  promptStep();
  sendColoured(1, 14, "x");
  line.output.clear();
  clock.advance(5);
  promptStep();
  EXPECT_EQ(line.output, "\x1b[1;36;40m\x1b[19;6fL2");
}

TEST_F(DecorationsTest, AtMost300PromptLinesAreRead) {
  std::string file = "400 N 0 0\n";
  for (int n = 1; n <= 305; ++n) file += "L" + std::to_string(n) + "\n";
  loadPrompt(file);
  // The stored lines stop at 300 of the 305, while the declared 400 is kept as read.
  EXPECT_EQ(prompt.lineCount, 300);
  EXPECT_EQ(prompt.declaredCount, 400);
}

TEST_F(DecorationsTest, APromptMaskMatchingNothingShowsNothing) {
  loadPrompt("1 N 0 0\nL1\n");
  // Loading again with a mask that matches nothing drops the lines loaded before.
  menu.prompt.fileMask = "*.NONE";
  loadPromptFile();
  EXPECT_EQ(scroll(2), (std::vector<std::string>{"-", "-"}));
}

TEST_F(DecorationsTest, APromptFileIsChosenAmongTheFirst500) {
  for (int n = 0; n < 502; ++n) write("prompts/P" + std::to_string(n) + ".PRM", "1 N 0 0\nL" + std::to_string(n) + "\n");
  menu.prompt.enabled = true;
  menu.prompt.directory = Str(root + "/prompts/");
  menu.prompt.fileMask = "*.PRM";
  int32_t asked = 0;
  setRandomSource([&](int32_t n) {
    asked = n;
    // Returning n - 1 picks the last candidate. Being asked for 500, not 502, shows the candidates
    // stop at 500 files.
    return n - 1;
  });
  allocatePromptLines();
  loadPromptFile();
  EXPECT_EQ(asked, 500);
  EXPECT_EQ(prompt.lineCount, 1);
}

// ---- Random numbers ----

TEST_F(DecorationsTest, RandomNumbersStayInRangeAndDifferWithinOneClockTick) {
  // A null source returns random to its own generator. Zero and negative ranges give 0, and 700
  // draws of random(7) cover all seven values, though the fake clock never moves.
  setRandomSource(nullptr);
  EXPECT_EQ(random(0), 0);
  EXPECT_EQ(random(-5), 0);
  std::set<int32_t> seen;
  for (int n = 0; n < 700; ++n) {
    int32_t r = random(7);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 7);
    seen.insert(r);
  }
  EXPECT_EQ(seen.size(), 7u) << "the clock stood still all the while";
}

TEST_F(DecorationsTest, ANumberFromATestSourceIsKeptInRange) {
  // The source's 17 is reduced into range as 17 mod 5 = 2.
  setRandomSource([](int32_t) { return 17; });
  EXPECT_EQ(random(5), 2);
}

// ---- In the menu cycle ----

json decoratedMenu(const json& settings, bool flashing) {
  json menu = plainMenu(json::parse(R"([
    {"type": 2, "data": "MAIN", "hotkey": "A", "column": 5, "row": 5, "width": 6, "displayText": "one"},
    {"type": 2, "data": "MAIN", "hotkey": "B", "column": 5, "row": 6, "width": 6, "displayText": "two"}
  ])"), settings);
  // "flashing" goes into the menu header; the idle-flash tests turn it on and off here.
  menu["header"]["flashing"] = flashing;
  return menu;
}

TEST_F(DecorationsTest, AMenuStartShowsTheRandomLineTheLogoAndTheFirstPromptLine) {
  write("RANDOM.TXT", "the line\n");
  write("logos/A.ANS", "first");
  // A step delay of 199 means (199 + 1) x 5 = 1000 hundredths per prompt step. With the 60-second
  // logo interval, nothing falls due in the empty script that follows.
  write("prompts/ONE.PRM", "2 N 199 0\nL1\nL2\n");
  json menu = decoratedMenu({{"randomLine", {{"file", "${BOARD}/RANDOM.TXT"}, {"foreground", 11},
                                             {"column", 4}, {"row", 22}, {"width", 10}}}},
                            false);
  menu["items"].push_back({{"kind", "logo"}, {"slot", 0}, {"mask", "${BOARD}/logos/*.ANS"}, {"interval", 60},
                           {"column", 50}, {"row", 2}});
  menu["items"].push_back({{"kind", "prompt"}, {"row", 19}, {"column", 6}, {"directory", "${BOARD}/prompts/"},
                           {"mask", "*.PRM"}});
  writeBoard({{"menus", {{"MAIN", menu}}}});
  run(std::vector<std::string>(300, ""));
  const std::string start = sentBeforeScript();
  const size_t randomLine = start.find("\x1b[22;4f\x1b[1;36;40mthe line  ");
  const size_t logo = start.find("\x1b[2;50ffirst");
  const size_t promptLine = start.find("\x1b[19;6fL1");
  ASSERT_NE(randomLine, std::string::npos);
  ASSERT_NE(logo, std::string::npos);
  ASSERT_NE(promptLine, std::string::npos);
  EXPECT_LT(randomLine, logo);
  EXPECT_LT(logo, promptLine);
  // Nothing is due for the next five seconds: nothing is sent.
  for (size_t k = 0; k < marks.size(); ++k) ASSERT_EQ(sentAfter(k), "") << k;
}

TEST_F(DecorationsTest, AnIdleCallerSeesItemsFlashAndANewRandomLineAfterSoManyFlashes) {
  write("RANDOM.TXT", "the line\n");
  int32_t next = 0;
  // Each call returns the next counter value modulo the range asked for, so items and colours
  // cycle.
  setRandomSource([&](int32_t n) { return next++ % n; });
  writeBoard({{"menus", {{"MAIN", decoratedMenu({{"idleThreshold", 100}, {"flashDelay", 1}, {"flashesPerLine", 2},
                                                 {"randomLine", {{"file", "${BOARD}/RANDOM.TXT"}, {"column", 4},
                                                                 {"row", 22}, {"width", 10}}}},
                                                true)}}}});
  // Two cursor moves to row 6, column 5 mark one flash, and flashesPerLine 2 brings a new random
  // line after every second flash, hence "FFFFRFFFF". idleThreshold 100 is one second, about ten
  // marks of the script.
  run(std::vector<std::string>(200, ""));
  // The events after the start, in order: F for a flash of item 2 (two cursor moves), R for
  // the random line.
  std::string events;
  const std::string after = line.output.substr(marks[0]);
  for (size_t at = after.find("\x1b["); at != std::string::npos; at = after.find("\x1b[", at + 1)) {
    if (after.compare(at, 6, "\x1b[6;5f") == 0) events += 'F';
    if (after.compare(at, 7, "\x1b[22;4f") == 0) events += 'R';
  }
  ASSERT_GE(events.size(), 9u);
  EXPECT_EQ(events.substr(0, 9), "FFFFRFFFF") << events;
  // Ten idle passes of one hundredth each, then the first flash.
  size_t firstFlash = 0;
  while (firstFlash < marks.size() && sentAfter(firstFlash).empty()) ++firstFlash;
  EXPECT_GE(firstFlash, 9u);
  EXPECT_LE(firstFlash, 11u);
}

TEST_F(DecorationsTest, AMenuWithoutFlashingNeverFlashes) {
  writeBoard({{"menus", {{"MAIN", decoratedMenu({{"idleThreshold", 100}, {"flashDelay", 1}}, false)}}}});
  run(std::vector<std::string>(2000, ""));
  // Nothing is sent after the menu start, since the output ends at the first mark.
  EXPECT_EQ(line.output.size(), marks[0]);
}

TEST_F(DecorationsTest, ExtendedKey17ShowsANewRandomLine) {
  write("RANDOM.TXT", "one\ntwo\n");
  writeBoard({{"menus", {{"MAIN", decoratedMenu({{"randomLine", {{"file", "${BOARD}/RANDOM.TXT"}, {"column", 4},
                                                                 {"row", 22}, {"width", 10}}}},
                                                false)}}}});
  randomNumbers = {0, 1};
  // A NUL followed by 0x11 is extended key 17. The start used draw 0 ("one"), and the key takes
  // draw 1, so "two" is shown, padded to width 10.
  run({"", std::string("\0\x11", 2), ""});
  EXPECT_EQ(sentAfter(1), "\x1b[22;4ftwo       ");
}

}  // namespace
