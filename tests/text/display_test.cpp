/*
 * Tests how display files are found and sent. SendTextFilePieces and SendAnsiFilePieces cut a file
 * into pieces and hand each one to a callback. FindDisplayFile chooses which copy of a name to
 * use, and ShowTextFile and ShowAnsiFile send the result to the caller's line. DisplayTest points
 * ProgramDirectory at a PROG folder under the test root, creates SCREENS and TEXT beside it, and
 * restores the old value on teardown. ShowFileTest adds a fake line whose output collects
 * everything sent.
 */
#include "text/display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/fake/fake_line.h"
#include "support/text_world.h"
#include "tools/fixture/fixture.h"

namespace {

using textworld::json;

const std::string kEsc = "\x1b";

class DisplayTest : public textworld::TextWorld {
 protected:
  void SetUp() override {
    TextWorld::SetUp();
    // ProgramDirectory is global state shared by every test, so it is saved here and put back in
    // TearDown.
    savedProgramDirectory_ = ProgramDirectory;
    ProgramDirectory = Str(root() + "/PROG/");
    std::filesystem::create_directory(root() + "/PROG");
    std::filesystem::create_directory(root() + "/SCREENS");
    std::filesystem::create_directory(root() + "/TEXT");
  }
  void TearDown() override {
    ProgramDirectory = savedProgramDirectory_;
    TextWorld::TearDown();
  }

  // Writes the bytes to SHOW.TXT and returns the pieces in the order the callback received them.
  std::vector<std::string> textPieces(const std::string& bytes) {
    writeFile("SHOW.TXT", bytes);
    std::vector<std::string> pieces;
    SendTextFilePieces("SHOW.TXT", [&](const Str& piece) { pieces.push_back(piece.str()); });
    return pieces;
  }
  std::vector<std::string> ansiPieces(const std::string& bytes, int32_t column) {
    writeFile("SHOW.ANS", bytes);
    std::vector<std::string> pieces;
    SendAnsiFilePieces("SHOW.ANS", column, [&](const Str& piece) { pieces.push_back(piece.str()); });
    return pieces;
  }

 private:
  Str savedProgramDirectory_;
};

using Pieces = std::vector<std::string>;

TEST_F(DisplayTest, TextPiecesNeverCutAColourCode) {
  // The code starts at character 167..171 of a long line: the piece is lengthened just enough.
  struct {
    int before;
    size_t firstPiece;
  } cases[] = {{166, 170}, {167, 171}, {168, 172}, {169, 173}, {170, 170}};
  // For example, with before = 168 the code covers indexes 168 to 171, across the 170-character
  // border, so the first piece grows to 172. With 170 the code starts the second piece, and the
  // first keeps 170.
  for (const auto& c : cases) {
    const std::string line = std::string(static_cast<size_t>(c.before), 'a') + "@X0F" + std::string(30, 'b');
    Pieces pieces = textPieces(line);
    ASSERT_EQ(pieces.size(), 2u) << c.before;
    EXPECT_EQ(pieces[0].size(), c.firstPiece) << c.before;
    EXPECT_EQ(pieces[0] + pieces[1], line);
    // What the caller gets: the colour change, never the code.
    terminal.currentForeground = terminal.currentBackground = -1;
    std::string shown;
    for (const std::string& p : pieces) shown += ExpandMacros(Str(p)).str();
    EXPECT_EQ(shown, std::string(static_cast<size_t>(c.before), 'a') + kEsc + "[1;37;40m" + std::string(30, 'b'))
        << c.before;
  }
}

// Only colour codes are kept whole. The 170-character border cuts @USERNAME@ after "@USERN", and
// because each piece is expanded on its own, the code reaches the caller unexpanded.
TEST_F(DisplayTest, FieldCodeAcrossThePieceBorderStaysUnexpanded) {
  const std::string line = std::string(164, '.') + "@USERNAME@ and on";
  Pieces pieces = textPieces(line);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], std::string(164, '.') + "@USERN");
  std::string shown;
  for (const std::string& p : pieces) shown += ExpandMacros(Str(p)).str();
  EXPECT_EQ(shown, line);
}

TEST_F(DisplayTest, TextLinesAndFileEnds) {
  struct {
    const char* what;
    std::string bytes;
    Pieces pieces;
  } cases[] = {
      {"CR LF lines", "one\r\ntwo\r\n", {"one", "\r\n", "two", "\r\n"}},
      {"last line without line end", "one\r\ntwo", {"one", "\r\n", "two"}},
      {"CR alone ends a line", "one\rtwo", {"one", "\r\n", "two"}},
      {"LF alone ends a line", "one\ntwo\n", {"one", "\r\n", "two", "\r\n"}},
      {"CR, LF and CR LF mixed", "a\rb\nc\r\nd\n\r\ne", {"a", "\r\n", "b", "\r\n", "c", "\r\n", "d", "\r\n", "\r\n", "e"}},
      {"empty lines", "\r\n\r\nx", {"\r\n", "\r\n", "x"}},
      {"Ctrl-Z ends the file", "one\x1Atwo\r\n", {"one"}},
      {"Ctrl-Z after a line end", "one\r\n\x1A\r\nmore", {"one", "\r\n"}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(textPieces(c.bytes), c.pieces) << c.what;

  // One line of 64 KB is sent whole, cut every 170 characters.
  Pieces pieces = textPieces(std::string(65536, 'x'));
  // 65536 = 385 × 170 + 86, giving 385 full pieces and a last one of 86 characters.
  ASSERT_EQ(pieces.size(), 386u);
  for (size_t i = 0; i + 1 < pieces.size(); ++i) ASSERT_EQ(pieces[i], std::string(170, 'x'));
  EXPECT_EQ(pieces.back(), std::string(65536 - 385 * 170, 'x'));
}

TEST_F(DisplayTest, AnsiPiecesAndLineStarts) {
  // Pieces of 150 characters, codes or not.
  const std::string line = std::string(148, 'a') + "@X0F" + "bb";
  // ANSI pieces are cut at 150 characters regardless of codes, so @X0F is split after "@X".
  EXPECT_EQ(ansiPieces(line, 1), (Pieces{std::string(148, 'a') + "@X", "0Fbb"}));

  EXPECT_EQ(ansiPieces("one\r\ntwo\r\nthree", 1), (Pieces{"one", "\r\n", "two", "\r\n", "three"}));
  // For a column above 1, each line end gets a cursor-forward of column minus 1 (29 for column
  // 30). A lone CR or LF counts as a line end too. Column 1, 0 and negative columns get a bare CR
  // LF.
  EXPECT_EQ(ansiPieces("one\ntwo\rthree", 30), (Pieces{"one", "\r\n" + kEsc + "[29C", "two", "\r\n" + kEsc + "[29C", "three"}));
  EXPECT_EQ(ansiPieces("one\r\ntwo", 30), (Pieces{"one", "\r\n" + kEsc + "[29C", "two"}));
  EXPECT_EQ(ansiPieces("one\r\ntwo", 0), (Pieces{"one", "\r\n", "two"}));
  EXPECT_EQ(ansiPieces("one\r\ntwo", -5), (Pieces{"one", "\r\n", "two"}));
  EXPECT_EQ(ansiPieces("one\x1Atwo", 10), (Pieces{"one"}));

  // Cursor back 255 columns goes in either case; cursor forward becomes spaces from 4 columns.
  EXPECT_EQ(ansiPieces("a" + kEsc + "[255Db" + kEsc + "[255dc" + kEsc + "[3Cd" + kEsc + "[10Ce", 1),
            (Pieces{"abc" + kEsc + "[3Cd" + std::string(10, ' ') + "e"}));
}

// The text path, the program directory, the current directory and the given directory are tried in
// turn, and the last one holding the file wins. A directory result is the directory with a
// backslash and the name appended; the current directory gives the bare name.
TEST_F(DisplayTest, LastCandidateFoundWins) {
  loadRecords({{"textPath", root() + "/TEXT"}}, json::object());
  writeFile("TEXT/ONE.ANS", "text path");
  EXPECT_EQ(FindDisplayFile("ONE.ANS", Str(root() + "/SCREENS")).str(), root() + "/TEXT\\ONE.ANS");
  writeFile("PROG/ONE.ANS", "program directory");
  EXPECT_EQ(FindDisplayFile("ONE.ANS", Str(root() + "/SCREENS")).str(), root() + "/PROG/\\ONE.ANS");
  writeFile("ONE.ANS", "current directory");
  EXPECT_EQ(FindDisplayFile("ONE.ANS", Str(root() + "/SCREENS")).str(), "ONE.ANS");
  writeFile("SCREENS/ONE.ANS", "given directory");
  // A directory already ending in a backslash gets no second one.
  EXPECT_EQ(FindDisplayFile("ONE.ANS", Str(root() + "/SCREENS\\")).str(), root() + "/SCREENS\\ONE.ANS");

  // Names are matched without regard to case; nothing found gives nothing.
  EXPECT_EQ(FindDisplayFile("one.ans", Str(root() + "/NOWHERE")).str(), "one.ans");
  EXPECT_EQ(FindDisplayFile("NONE.ANS", Str(root() + "/SCREENS")).str(), "");

  // Before the host files are loaded the text path is not looked at.
  std::filesystem::remove(root() + "/PROG/ONE.ANS");
  std::filesystem::remove(root() + "/ONE.ANS");
  std::filesystem::remove(root() + "/SCREENS/ONE.ANS");
  // Only TEXT/ONE.ANS is left, so an empty result shows that the text path is skipped before the
  // host files are loaded.
  host.hostFilesLoaded = false;
  EXPECT_EQ(FindDisplayFile("ONE.ANS", Str(root() + "/SCREENS")).str(), "");
}

// The whole output path: what reaches the caller's line for a screen file.
class ShowFileTest : public DisplayTest {
 protected:
  // Output is routed to the fake line, local mode and supervision are turned off, the window is
  // set to 80x24, and the ANSI interpreter is reset so that no cursor or colour state carries over
  // from an earlier test.
  void SetUp() override {
    DisplayTest::SetUp();
    platform::useFakeLine(&line_);
    platform::consoleReset();
    platform::consoleSetWindow(1, 1, 80, 24);
    resetAnsiInterpreter();
    session.localMode = false;
    supervision.supervisionEnabled = false;
    installMacroHooks();
    host.exitInfo->setUserName("John Smith");
  }
  void TearDown() override {
    platform::useFakeLine(nullptr);
    DisplayTest::TearDown();
  }
  platform::FakeLine line_;
};

TEST_F(ShowFileTest, TextFileReachesTheCallerExpanded) {
  // With 7 on 0 already known, @X0F changes only the foreground, so just ESC[1;37m is sent. The
  // 168 dashes put the code across the 170 border, and the piece keeps it whole. Ctrl-Z hides
  // "hidden".
  terminal.currentForeground = 7;
  terminal.currentBackground = 0;
  writeFile("SCREENS/HELLO.TXT", std::string(168, '-') + "@X0FHi @USERNAME@!\r\nBye\x1Ahidden");
  ShowTextFile("HELLO.TXT", Str(root() + "/SCREENS"));
  EXPECT_EQ(line_.output, std::string(168, '-') + kEsc + "[1;37mHi John Smith!\r\nBye");
}

TEST_F(ShowFileTest, AnsiPictureAtAColumn) {
  // ESC[255D is dropped, ESC[5C becomes five spaces, and each line end moves to column 30 with
  // ESC[29C.
  writeFile("SCREENS/LOGO.ANS", "ab" + kEsc + "[255D\r\ncd" + kEsc + "[5C!\r\n");
  ShowAnsiFile("LOGO.ANS", Str(root() + "/SCREENS"), 30);
  const std::string lineBreak = "\r\n" + kEsc + "[29C";
  EXPECT_EQ(line_.output, "ab" + lineBreak + "cd     !" + lineBreak);
  line_.output.clear();
  ShowAnsiFile("NOSUCH.ANS", Str(root() + "/SCREENS"), 30);
  EXPECT_EQ(line_.output, "");
}

// The demo board's logos take turns in one slot: each covers every cell any other one drew, so
// no letters of the one before are left beside it.
TEST_F(ShowFileTest, DemoLogosCoverEachOther) {
  std::vector<std::string> logos;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(ZYN_SOURCE_DIR) + "/demo/logos")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string utf8((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    logos.push_back(entry.path().filename().string());
    writeFile("SCREENS/" + logos.back(), fixture::toCp437(utf8));
  }
  ASSERT_GE(logos.size(), 2u);
  // Resets the console, draws each logo in turn from row 2, column 56, and returns the characters
  // of all 80x24 cells; attributes are not compared.
  auto drawn = [&](const std::vector<std::string>& sequence) {
    platform::consoleReset();
    platform::consoleSetWindow(1, 1, 80, 24);
    for (const std::string& logo : sequence) {
      moveCursor(2, 56);
      ShowAnsiFile(Str(logo), Str(root() + "/SCREENS"), 56);
    }
    std::string cells;
    for (int row = 1; row <= 24; ++row)
      for (int column = 1; column <= 80; ++column) cells += static_cast<char>(platform::textScreen().cells[platform::cellOffset(column, row)]);
    return cells;
  };
  for (const std::string& before : logos)
    for (const std::string& after : logos) EXPECT_EQ(drawn({before, after}), drawn({after})) << before << " then " << after;
}

// The hook records how much output had reached listLine when @WHO@ ran; listLine must be set
// before the hook can run.
size_t bytesWhenListRan = 0;
platform::FakeLine* listLine = nullptr;
void recordList() { bytesWhenListRan = listLine->output.size(); }

TEST_F(ShowFileTest, WhoShowsTheListBeforeTheRestOfTheScreen) {
  listLine = &line_;
  bytesWhenListRan = 0;
  sessionHooks().whosOnline = recordList;
  writeFile("SCREENS/WHO.TXT", "Top\r\n@WHO@Bottom");
  ShowTextFile("WHO.TXT", Str(root() + "/SCREENS"));
  EXPECT_EQ(line_.output, "Top\r\nBottom");
  // 5 is the length of "Top\r\n": the list runs after the earlier line has gone out and before
  // "Bottom".
  EXPECT_EQ(bytesWhenListRan, 5u);
}

TEST_F(DisplayTest, DirectoriesAndMissingFilesShowNothing) {
  // A directory whose name looks like a display file is not taken as one.
  std::filesystem::create_directory(root() + "/SCREENS/DIR.ANS");
  EXPECT_EQ(FindDisplayFile("DIR.ANS", Str(root() + "/SCREENS")).str(), "");
  std::vector<std::string> pieces;
  SendTextFilePieces("MISSING.TXT", [&](const Str& piece) { pieces.push_back(piece.str()); });
  SendAnsiFilePieces("MISSING.ANS", 5, [&](const Str& piece) { pieces.push_back(piece.str()); });
  EXPECT_TRUE(pieces.empty());
}

}  // namespace
