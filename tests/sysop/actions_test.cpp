// The sysop's hotkeys pressed while a screen waits for a key: what the sysop's screen shows,
// what the caller receives, the log lines, the command lines run, the files written, and the
// waiting screen given back as it was.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/fake/fake_line.h"
#include "platform/files.h"
#include "support/harness.h"
#include "support/sysop_script.h"
#include "sysop/sysop.h"

namespace {

using S = SysopScript;
namespace fs = std::filesystem;

// Carries the code and place a runtime error reports; the handler installed in SetUp throws it, so
// the error unwinds out of GetKey and a test can catch it and inspect both values.
struct RuntimeFailure {
  int code;
  std::string place;
};

class Actions : public SessionHarness {
 protected:
  // The fake line is installed before fossilInit opens port 2, which matches session.comPort. RA
  // points at the work directory so batch files resolve there, and the key script is installed
  // last, on top of everything else.
  void SetUp() override {
    SessionHarness::SetUp();
    platform::useFakeLine(&line);
    // Turning each runtime error into a C++ exception lets a test leave GetKey at the point of
    // failure and check where it happened.
    platform::setRuntimeErrorHandler([](int code, const char* place) { throw RuntimeFailure{code, place}; });
    session.localMode = false;
    session.comPort = 2;
    session.baudRate = 38400;
    // ASSERT in SetUp stops the test at once if the port cannot be opened, so no test runs against
    // a half-started line.
    ASSERT_TRUE(fossilInit(2));
    setenv("RA", workDir.c_str(), 1);
    config.setInactivitySeconds(300);
    config.setSysopName("Kees the Sysop");
    exitInfo.setMinutesLeftField(60);
    exitInfo.setSecurity(100);
    exitInfo.setUserName("Anna Caller");
    exitInfo.setStatusPage(1);
    exitInfo.setBaudRate(38400);
    config.setLogFileName((workDir + "/ZYN.LOG").c_str());
    // Creates the log empty, so logLines reads an existing file with no lines until an action
    // writes one.
    std::ofstream(workDir + "/ZYN.LOG");
    UpperLayerCalls::install();
    script.install(idle);
    sysopChatRunning = false;
  }
  // Undoes SetUp in reverse order: the throwing handler, the fake line and RA must not leak into
  // the next test.
  void TearDown() override {
    platform::setRuntimeErrorHandler(nullptr);
    platform::useFakeLine(nullptr);
    unsetenv("RA");
    SessionHarness::TearDown();
  }

  // The session as the menu has it, records in memory, and a waiting screen on both sides.
  void startInMemory() {
    // Loads the records into memory without files, starts the supervision clocks, then draws the
    // screen that actions must give back.
    loadRecordsInMemory();
    startSupervisionClocks();
    drawWaitingScreen();
  }
  // The session loaded from files on disk, for the actions that reload the host files.
  void startFromFiles() {
    // The records are written first so that loadHostFiles reads these exact bytes back from disk.
    writeFile("CONFIG.RA", config.raw, ConfigRecord::kSize);
    writeFile("EXITINFO.BBS", exitInfo.raw, SessionRecord::kSize);
    startSupervisionClocks();
    loadHostFiles();
    drawWaitingScreen();
  }
  void writeFile(const std::string& name, const uint8_t* bytes, size_t size) {
    // The stream is a temporary, so the file is closed and complete when the statement ends.
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  }
  std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    // Reads the whole file; if the file is missing, the stream fails and the result is an empty
    // string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Draws a known screen and snapshots it with the cursor where the menu leaves it. The line's
  // output is then cleared, so each test sees only what the action itself sent.
  void drawWaitingScreen() {
    clearScreen();
    moveCursor(5, 10);
    sendColoured(1, 14, "MAIN MENU");
    moveCursor(7, 12);
    waiting = ScreenCopy::now();
    line.output.clear();
  }
  // The waiting screen came back (the last cell of row 24 is never redrawn).
  void expectWaitingScreenBack() {
    // Rows 1 to 23 must match in full, but row 24 is compared only over columns 1 to 79.
    ScreenCopy now = ScreenCopy::now();
    EXPECT_TRUE(now.sameRows(waiting, 1, 23)) << now.row(5);
    EXPECT_EQ(now.row(24, 1, 79), waiting.row(24, 1, 79));
  }
  // The sysop presses the key while the menu waits for one; the menu receives 2.
  int pressHotkey(S::Key key) {
    // The key is queued first; GetKey then reads it like the menu would and runs the hotkey's
    // action inside that call.
    script.press(key);
    return GetKey();
  }
  // The log's lines without their time stamp and node ("> 07-Mar 10:00:00 RA01 ").
  std::vector<std::string> logLines() {
    // The log file is read whole and split on newlines.
    std::istringstream log(readFile(workDir + "/ZYN.LOG"));
    std::vector<std::string> lines;
    for (std::string entry; std::getline(log, entry);) {
      // Lines end in CR LF, so the CR left by getline is dropped before comparing.
      if (!entry.empty() && entry.back() == '\r') entry.pop_back();
      // Cuts the 23-character prefix; for example, "> 07-Mar 10:00:00 RA01 " counts
      // 1+1+6+1+8+1+4+1 = 23. A line of 23 characters or fewer is kept whole.
      lines.push_back(entry.size() > 23 ? entry.substr(23) : entry);
    }
    return lines;
  }
  // Command lines the upper layer was asked to run, in order; an empty string means the bare
  // command interpreter.
  const std::vector<std::string>& programs() { return UpperLayerCalls::get().programs; }
  std::string runnerFile() { return readFile("VORIVE.CFG"); }
  // Builds the 1600-byte list as 20 records of 80 bytes, each a length byte followed by up to 79
  // characters. For example, "ls -l" as the third line puts 5 at byte 160 and the text at bytes
  // 161 to 165; records not given stay zero, which means empty.
  void writeRunnerFile(const std::vector<std::string>& lines) {
    uint8_t raw[1600] = {};
    for (size_t k = 0; k < lines.size(); ++k) {
      raw[k * 80] = static_cast<uint8_t>(lines[k].size());
      std::copy(lines[k].begin(), lines[k].end(), raw + k * 80 + 1);
    }
    writeFile("VORIVE.CFG", raw, sizeof raw);
  }
  // k counts from 1. Record 2 starts at byte 80, and its length byte is read unsigned, so a length
  // of 0xFF is cut off at the end of the file by substr.
  static std::string runnerLineOf(const std::string& file, int k) {
    const size_t off = static_cast<size_t>(k - 1) * 80;
    return file.substr(off + 1, static_cast<uint8_t>(file[off]));
  }

  // The fake serial line records what the caller receives, the events on the line, and carrier and
  // modem behaviour.
  platform::FakeLine line;
  // Queues the sysop's keys, the caller's bytes and snapshot callbacks, in the order they are
  // consumed.
  SysopScript script;
  // The snapshot taken by drawWaitingScreen, compared again after each action.
  ScreenCopy waiting;
};

// ---- Alt-F keys ----

TEST_F(Actions, AltFunctionKeyRunsItsCommandAndLogsIt) {
  // Function key 3 holds a full command line with arguments, which must reach the upper layer
  // unchanged.
  config.setSysopFunctionKey(3, "C:\\TOOLS\\MAILER.EXE /POLL");
  startInMemory();
  std::string seen;
  // Only records that a program start happened at all.
  UpperLayerCalls::get().onProgram = [&](const std::string&) { seen = "ran"; };
  EXPECT_EQ(pressHotkey(S::altF(3)), kKeyNone);
  EXPECT_EQ(programs(), std::vector<std::string>{"C:\\TOOLS\\MAILER.EXE /POLL"});
  // The log line quotes the command exactly after the fixed prefix.
  EXPECT_EQ(logLines(), std::vector<std::string>{"ZYN-DOOR :  alt-f key pressed :C:\\TOOLS\\MAILER.EXE /POLL"});
  EXPECT_EQ(seen, "ran");
  expectWaitingScreenBack();
}

TEST_F(Actions, AltFunctionKeyWithHashesShowsAnAnsiFile) {
  // With a leading '#', the key shows an ANSI file instead of running a program; as the next line
  // shows, every '#' is removed, so "#A#B" names AB.ANS.
  config.setSysopFunctionKey(1, "#WELCOME");
  config.setSysopFunctionKey(2, "#A#B");
  std::ofstream("WELCOME.ANS") << "Welcome to the board\r\n";
  std::ofstream("AB.ANS") << "the AB screen\r\n";
  startInMemory();
  EXPECT_EQ(pressHotkey(S::altF(1)), kKeyNone);
  EXPECT_NE(line.output.find("Welcome to the board"), std::string::npos);
  EXPECT_EQ(pressHotkey(S::altF(2)), kKeyNone);
  EXPECT_NE(line.output.find("the AB screen"), std::string::npos);
  // Showing a file neither runs a program nor writes a log line.
  EXPECT_TRUE(programs().empty());
  EXPECT_TRUE(logLines().empty());
}

TEST_F(Actions, AnEmptyAltFunctionKeyDoesNothing) {
  startInMemory();
  EXPECT_EQ(pressHotkey(S::altF(10)), kKeyNone);
  EXPECT_TRUE(programs().empty());
  EXPECT_TRUE(logLines().empty());
  // An unset key sends nothing at all to the caller.
  EXPECT_TRUE(line.output.empty());
}

// ---- Program runner ----

TEST_F(Actions, ProgramRunnerWindowCellByCell) {
  // The second line is empty on purpose, so the window shows an empty row between two filled ones.
  writeRunnerFile({"C:\\DOORS\\LORD.BAT", "", "ls -l"});
  startFromFiles();
  ScreenCopy shown;
  // look runs while the window is still open, so the snapshot shows it; ESC then closes it.
  script.press(S::alt('w')).look([&] { shown = ScreenCopy::now(); }).press(S::esc());
  EXPECT_EQ(GetKey(), kKeyNone);

  EXPECT_EQ(shown.row(1, 1, 35), "Sysop is going to show u something!");
  // 1 + 51 + 26 + 2 characters fill all 80 columns of the top border.
  EXPECT_EQ(shown.utf8Row(2), "╔" + rep("═", 51) + "╡ ZYN-RUN Program Runner ╞═╗");
  // The 17-character command is followed by 61 fill characters, making up the 78 columns inside
  // the border.
  EXPECT_EQ(shown.utf8Row(3), "║C:\\DOORS\\LORD.BAT" + rep("▒", 78 - 17) + "║");
  EXPECT_EQ(shown.utf8Row(4), "║" + rep("▒", 78) + "║");
  EXPECT_EQ(shown.utf8Row(5), "║ls -l" + rep("▒", 73) + "║");
  for (int row = 6; row <= 22; ++row) EXPECT_EQ(shown.utf8Row(row), "║" + rep("▒", 78) + "║") << row;
  EXPECT_EQ(shown.utf8Row(23), "╚══╡ ENTER WHEN DONE ╞" + rep("═", 57) + "╝");
  // attribute takes the column first and the row second.
  for (int col : {1, 40, 80}) EXPECT_EQ(shown.attribute(col, 2), 0x19) << col;
  EXPECT_EQ(shown.attribute(1, 10), 0x19);
  EXPECT_EQ(shown.attribute(80, 10), 0x19);
  EXPECT_EQ(shown.attribute(2, 3), 0x1F);   // the selected line
  EXPECT_EQ(shown.attribute(79, 3), 0x1F);
  EXPECT_EQ(shown.attribute(2, 4), 0x17);   // the others
  EXPECT_EQ(shown.attribute(79, 22), 0x17);
  EXPECT_EQ(shown.attribute(12, 23), 0x19);
  // The cursor is back at row 7, where drawWaitingScreen left it.
  EXPECT_EQ(platform::textScreen().cursorRow, 7);  // back where the menu had it
  EXPECT_EQ(line.output.find("Sysop is going to show u something!") != std::string::npos, true);
  // The caller gets the notice on the first row, but nothing of the window itself.
  EXPECT_EQ(line.output.find("ZYN-RUN"), std::string::npos);  // the window is the sysop's alone
  expectWaitingScreenBack();
}

TEST_F(Actions, RunnerEditsALineSavesTheListAndRunsIt) {
  writeRunnerFile({"one", "two"});
  startFromFiles();
  script.press(S::alt('w')).press({S::down(), S::backspace(), S::backspace(), S::backspace()});
  // "dir /w", then Home and Del drop 'd', and 'D' is inserted at the start: "Dir /w". End and Left
  // then place 'X' before the 'w': "Dir /Xw". Enter saves the list and runs the line.
  script.type("dir /w").press({S::home(), S::del(), S::ch('D'), S::end(), S::left(), S::ch('X'), S::enter()});
  EXPECT_EQ(GetKey(), kKeyNone);
  const std::string file = runnerFile();
  // Saving keeps the full 20 records, even though only two are in use.
  ASSERT_EQ(file.size(), 1600u);
  EXPECT_EQ(runnerLineOf(file, 1), "one");
  EXPECT_EQ(runnerLineOf(file, 2), "Dir /Xw");
  EXPECT_EQ(programs(), std::vector<std::string>{"Dir /Xw"});
  expectWaitingScreenBack();
}

TEST_F(Actions, RunnerEscapeStillSavesButRunsNothing) {
  startFromFiles();
  script.press(S::alt('w')).press(S::tab()).type("edited").press(S::esc());
  EXPECT_EQ(GetKey(), kKeyNone);
  EXPECT_EQ(runnerLineOf(runnerFile(), 2), "edited");
  EXPECT_TRUE(programs().empty());
}

TEST_F(Actions, RunnerSelectionStopsAtTheFirstAndLastLine) {
  writeRunnerFile({"first"});
  startFromFiles();
  script.press({S::alt('w'), S::up(), S::up(), S::enter()});
  EXPECT_EQ(GetKey(), kKeyNone);
  EXPECT_EQ(programs(), std::vector<std::string>{"first"});

  script.press(S::alt('w')).times(25, S::down()).type("last").times(3, S::tab()).press(S::enter());
  EXPECT_EQ(GetKey(), kKeyNone);
  EXPECT_EQ(runnerLineOf(runnerFile(), 20), "last");
  EXPECT_EQ(programs().back(), "last");
}

TEST_F(Actions, EnterOnAnEmptyRunnerLineStartsTheCommandInterpreter) {
  startFromFiles();
  script.press({S::alt('w'), S::down(), S::enter()});
  EXPECT_EQ(GetKey(), kKeyNone);
  // An empty selected line is run as an empty command, which starts the interpreter.
  EXPECT_EQ(programs(), std::vector<std::string>{""});
}

// Keys the runner does not know change nothing: function keys, PgUp, Ctrl keys, Ins.
TEST_F(Actions, RunnerIgnoresKeysItDoesNotKnow) {
  writeRunnerFile({"keep"});
  startFromFiles();
  // Besides F5, PgUp, PgDn and Alt-S, the keys include Ctrl-B and the extended code 0x52, named
  // Ins above. Only the final Enter acts, running "keep".
  script.press({S::alt('w'), S::f(5), S::pgUp(), S::pgDn(), S::ch('\x02'), S::ext(0x52), S::alt('s'), S::enter()});
  EXPECT_EQ(GetKey(), kKeyNone);
  EXPECT_EQ(runnerLineOf(runnerFile(), 1), "keep");
  EXPECT_EQ(programs(), std::vector<std::string>{"keep"});
  // PgUp and PgDn also change the status page outside the runner, so a page still at 1 shows that
  // none of these keys was passed on.
  EXPECT_EQ(host.exitInfo->statusPage(), 1);  // F5 did not reach the status line
}

// A line never grows past the window; a longer line from the file keeps its end unless edited
// and never runs over the window's border.
TEST_F(Actions, RunnerLinesNeverOutgrowTheWindow) {
  // 79 characters, the most a record holds, with a 'Z' in the last place so it shows whether the
  // end was cut or kept.
  const std::string long79 = rep("x", 78) + "Z";
  writeRunnerFile({long79, "", rep("g", 79)});
  std::fstream garbled("VORIVE.CFG", std::ios::in | std::ios::out | std::ios::binary);
  // Byte 160 is the length byte of record 3, which holds 79 'g's.
  garbled.seekp(160);
  garbled.put('\xFF');  // a length far beyond the line's 79 characters
  garbled.close();
  startFromFiles();
  ScreenCopy shown;
  script.press(S::alt('w')).look([&] { shown = ScreenCopy::now(); }).press(S::down());
  script.type(rep("y", 80)).press(S::up()).press(S::enter());
  EXPECT_EQ(GetKey(), kKeyNone);
  // The window shows only 78 columns, so the 'Z' is hidden but still stored.
  EXPECT_EQ(shown.utf8Row(3), "║" + rep("x", 78) + "║");
  EXPECT_EQ(shown.utf8Row(5), "║" + rep("g", 78) + "║");
  const std::string file = runnerFile();
  // The untouched record is written back byte for byte, its 0xFF length included.
  EXPECT_EQ(file.substr(160, 80), "\xFF" + rep("g", 79));  // never edited: carried through
  EXPECT_EQ(runnerLineOf(file, 1), long79);
  // Typing stops at 78 characters, the window's width.
  EXPECT_EQ(runnerLineOf(file, 2), rep("y", 78));
  // The record that was shown cut is run whole, with its 'Z'.
  EXPECT_EQ(programs(), std::vector<std::string>{long79});
}

TEST_F(Actions, AnUnwritableRunnerListIsARuntimeError) {
  startFromFiles();
  fs::remove("VORIVE.CFG");
  // A directory under the list's name makes the save fail.
  fs::create_directory("VORIVE.CFG");  // nothing can be renamed over a directory
  script.press({S::alt('w'), S::enter()});
  try {
    GetKey();
    // Reached only if GetKey returns instead of throwing.
    FAIL() << "no runtime error";
  } catch (const RuntimeFailure& failure) {
    EXPECT_NE(failure.code, 0);
    // The place names the step that failed.
    EXPECT_EQ(failure.place, "write VORIVE.CFG");
  }
  // The save comes before the run, so the failed save leaves nothing started.
  EXPECT_TRUE(programs().empty());
}

// ---- Transfers ----

struct TransferCase {
  // Value for RA, or nullptr to remove the variable.
  const char* ra;
  // The first command line expected; the fixed program always follows it.
  const char* expected;
};

TEST_F(Actions, DownloadRunsTheBatchFileThenTheFixedProgram) {
  // A trailing backslash is added only when RA lacks one; with RA unset, the path starts at the
  // root.
  const TransferCase cases[] = {
      {"C:\\RA\\", "C:\\RA\\ZDOWN.BAT 2 38400"},
      {"C:\\RA", "C:\\RA\\ZDOWN.BAT 2 38400"},
      {nullptr, "\\ZDOWN.BAT 2 38400"},
  };
  startInMemory();
  for (const TransferCase& c : cases) {
    SCOPED_TRACE(c.expected);
    if (c.ra) setenv("RA", c.ra, 1);
    else unsetenv("RA");
    // The recorded list is reset so that each case sees only its own two programs.
    UpperLayerCalls::get().programs.clear();
    EXPECT_EQ(pressHotkey(S::alt('r')), kKeyNone);
    EXPECT_EQ(programs(), (std::vector<std::string>{c.expected, "C:\\pallotex.exe"}));
    expectWaitingScreenBack();
  }
}

TEST_F(Actions, UploaderWindowCellByCell) {
  startInMemory();
  ScreenCopy shown;
  script.press(S::alt('u')).look([&] { shown = ScreenCopy::now(); }).press(S::esc());
  EXPECT_EQ(GetKey(), kKeyNone);

  // 1 + 41 + 26 + 2 = 70 columns, from column 4 to column 73.
  EXPECT_EQ(shown.utf8Row(4, 4, 73), "╔" + rep("═", 41) + "╡ ZYN-MENU Uploader v1.0 ╞═╗");
  const std::string rows[10] = {
      "",
      "  this will run the \"ZUP.BAT\" in the ra dir with the following",
      "  Params 1,comport 2,baud 3,file 4,file enz enz",
      "  \"c:\\ra\\pro\\cexyz.exe /B%2 /P%1 /L57600 /SZ %3 %4 %6 %6 %7 %8 %9\"",
      "",
      "                           Give The file(s)",
      rep("▒", 68),
      "",
      "",
      "",
  };
  // One attribute per inner row, in the same order as the rows above.
  const uint8_t colours[10] = {0x19, 0x1C, 0x1C, 0x1C, 0x19, 0x19, 0x1F, 0x19, 0x1D, 0x19};
  for (int i = 0; i < 10; ++i) {
    const int row = 5 + i;
    const std::string& text = rows[i];
    EXPECT_EQ(shown.utf8Row(row, 4, 4), "║");
    EXPECT_EQ(shown.utf8Row(row, 73, 73), "║");
    // The padding is counted in CP437 bytes because each '▒' is one column but several UTF-8
    // bytes, so the 68-column field ends up exactly full.
    EXPECT_EQ(shown.utf8Row(row, 5, 72), text + std::string(68 - platform::utf8TextToCp437(text).size(), ' ')) << row;
    EXPECT_EQ(shown.attribute(5, row), colours[i]) << row;
    EXPECT_EQ(shown.attribute(72, row), colours[i]) << row;
    EXPECT_EQ(shown.attribute(4, row), 0x19);
    EXPECT_EQ(shown.attribute(73, row), 0x19);
  }
  EXPECT_EQ(shown.utf8Row(15, 4, 73), "╚══╡ ENTER WHEN DONE ╞" + rep("═", 47) + "╝");
  // Behind the window rows 1 to 22 turn grey on black.
  EXPECT_EQ(shown.attribute(1, 1), 0x07);
  // Row 3 lies above the window, whose top border is on row 4.
  EXPECT_EQ(shown.attribute(10, 5 - 2), 0x07);
  EXPECT_EQ(shown.attribute(2, 16), 0x07);
  EXPECT_EQ(shown.attribute(80, 22), 0x07);
  // Row 5, columns 10 to 18, is where drawWaitingScreen wrote "MAIN MENU"; the window's blank
  // first row now covers it.
  EXPECT_EQ(platform::cp437TextToUtf8(shown.row(5, 10, 18)), rep(" ", 9));
  // The caller sees only the notice.
  EXPECT_NE(line.output.find("SYSOP IS TRYING TO SEND YOU A FILE"), std::string::npos);
  EXPECT_EQ(line.output.find("Uploader"), std::string::npos);
}

TEST_F(Actions, UploaderRunsTheBatchFileOnlyForAnEntryOfTwoCharactersOrMore) {
  setenv("RA", "D:\\BBS", 1);
  startInMemory();
  struct Case {
    const char* typed;
    std::vector<std::string> programs;
  };
  // Empty and one-character entries run only the fixed program; from two characters on, the batch
  // file gets port, baud and the entry as typed, spaces included.
  const Case cases[] = {
      {"", {"C:\\vorqimeZ.exe"}},
      {"a", {"C:\\vorqimeZ.exe"}},
      {"ab", {"D:\\BBS\\ZUP.BAT 2 38400 ab", "C:\\vorqimeZ.exe"}},
      {"C:\\F\\ONE.ZIP C:\\F\\TWO.ZIP", {"D:\\BBS\\ZUP.BAT 2 38400 C:\\F\\ONE.ZIP C:\\F\\TWO.ZIP", "C:\\vorqimeZ.exe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    UpperLayerCalls::get().programs.clear();
    // Events are cleared per case, so each case must purge both directions itself.
    line.events.clear();
    script.press(S::alt('u')).type(c.typed).press(S::enter());
    EXPECT_EQ(GetKey(), kKeyNone);
    EXPECT_EQ(programs(), c.programs);
    EXPECT_NE(std::find(line.events.begin(), line.events.end(), "purge input"), line.events.end());
    EXPECT_NE(std::find(line.events.begin(), line.events.end(), "purge output"), line.events.end());
    expectWaitingScreenBack();
  }
}

// ---- Security ----

TEST_F(Actions, SecurityBoxCellByCell) {
  startFromFiles();
  ScreenCopy shown;
  script.press(S::alt('s')).look([&] { shown = ScreenCopy::now(); }).press(S::esc());
  EXPECT_EQ(GetKey(), kKeyNone);
  // The box spans rows 8 to 13 and columns 30 to 53.
  EXPECT_EQ(shown.utf8Row(8, 30, 53), "╔══════════════════════╗");
  EXPECT_EQ(shown.utf8Row(9, 30, 53), "║                      ║");
  EXPECT_EQ(shown.utf8Row(10, 30, 53), "║     NEW SECURITY     ║");
  // The current security 100 is followed by two '░', marking a field five digits wide.
  EXPECT_EQ(shown.utf8Row(11, 30, 53), "║         100░░        ║");
  EXPECT_EQ(shown.utf8Row(12, 30, 53), "║                      ║");
  EXPECT_EQ(shown.utf8Row(13, 30, 53), "╚══════════════════════╝");
  for (int row = 8; row <= 13; ++row) EXPECT_EQ(shown.attribute(30, row), 0x19);
  EXPECT_EQ(shown.attribute(40, 11), 0x19);
  EXPECT_EQ(line.output.find("NEW SECURITY"), std::string::npos);  // local screen only
  // Unlike expectWaitingScreenBack, all 24 rows must come back in full here.
  EXPECT_TRUE(ScreenCopy::now().sameRows(waiting, 1, 24));
}

TEST_F(Actions, SecurityIsStoredOnlyByEnterWithAChangedValue) {
  struct Case {
    const char* name;
    std::vector<S::Key> keys;
    uint16_t stored;
  };
  // In "above 65535 is refused", the sixth key would make "65536", so that '6' is refused and the
  // following '5' makes "65535". In "five digits at most", the '6' is refused. Backspacing past
  // the first digit is harmless, and an empty field stores 0.
  const Case cases[] = {
      {"Enter after a change", {S::backspace(), S::backspace(), S::ch('5'), S::ch('0'), S::enter()}, 150},
      {"ESC after a change", {S::ch('5'), S::esc()}, 100},
      {"Enter unchanged", {S::enter()}, 100},
      {"Backspace to nothing", {S::backspace(), S::backspace(), S::backspace(), S::backspace(), S::enter()}, 0},
      {"five digits at most", {S::backspace(), S::backspace(), S::backspace(), S::ch('1'), S::ch('2'), S::ch('3'),
                               S::ch('4'), S::ch('5'), S::ch('6'), S::enter()}, 12345},
      {"above 65535 is refused", {S::backspace(), S::backspace(), S::backspace(), S::ch('6'), S::ch('5'), S::ch('5'),
                                  S::ch('3'), S::ch('6'), S::ch('5'), S::enter()}, 65535},
      {"keys it does not know", {S::ch('x'), S::f(3), S::ch('-'), S::tab(), S::enter()}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from 100 again, because startFromFiles writes this record to disk.
    exitInfo.setSecurity(100);
    startFromFiles();
    script.press(S::alt('s'));
    for (S::Key k : c.keys) script.press(k);
    EXPECT_EQ(GetKey(), kKeyNone);
    EXPECT_EQ(host.exitInfo->security(), c.stored);
    SessionRecord onDisk;
    const std::string bytes = readFile("EXITINFO.BBS");
    // The record is rewritten at its full size.
    ASSERT_EQ(bytes.size(), SessionRecord::kSize);
    std::copy(bytes.begin(), bytes.end(), onDisk.raw);
    EXPECT_EQ(onDisk.security(), c.stored);
    EXPECT_TRUE(ScreenCopy::now().sameRows(waiting, 1, 24));
    // Closing lets the next case load the files again.
    closeHostFiles();
  }
}

TEST_F(Actions, ANewSecurityLooksUpItsLimits) {
  // Two 80-byte limit records, each with the security level as a u16 at offset 0 and the daily
  // minutes at offset 2: level 100 gets 60 minutes, level 200 gets 90.
  uint8_t limits[160] = {};
  records::setU16(limits, 0, 100);
  records::setU16(limits, 2, 60);
  records::setU16(limits, 80, 200);
  records::setU16(limits, 82, 90);
  writeFile("LIMITS.RA", limits, sizeof limits);
  startFromFiles();
  // Loading already took the 60 minutes of level 100.
  EXPECT_EQ(host.dailyMinutes, 60);
  script.press({S::alt('s'), S::backspace(), S::backspace(), S::backspace(), S::ch('2'), S::ch('5'), S::ch('0'), S::enter()});
  EXPECT_EQ(GetKey(), kKeyNone);
  EXPECT_EQ(host.exitInfo->security(), 250);
  // The new security 250 takes the 90 minutes of level 200.
  EXPECT_EQ(host.dailyMinutes, 90);
}

// ---- User editor ----

TEST_F(Actions, AltEEditsTheCallersRecordOnTheSysopsScreenOnly) {
  startFromFiles();
  ScreenCopy form;
  script.press(S::alt('e')).look([&] { form = ScreenCopy::now(); });
  // The form opens on the name; End and six Backspaces remove "Caller", "Bee" is typed, and ESC
  // then 'y' saves.
  script.press(S::end()).times(6, S::backspace()).type("Bee").press({S::esc(), S::ch('y')});
  EXPECT_EQ(GetKey(), kKeyNone);
  EXPECT_EQ(form.utf8Row(1, 66, 78), "╡ Edit user ╞");
  EXPECT_EQ(logLines(), std::vector<std::string>{"ZYN-DOOR :  sysop is editing user"});
  EXPECT_EQ(host.exitInfo->userName(), "Anna Bee");
  // userLastName comes only from loading the host files, so "Bee" shows that they were loaded
  // again after the save.
  EXPECT_EQ(host.userLastName, "Bee");  // the host files were loaded again
  EXPECT_EQ(line.output.find("Edit user"), std::string::npos);
  EXPECT_TRUE(ScreenCopy::now().sameRows(waiting, 1, 24));
}

TEST_F(Actions, AltEWithNoKeepsTheRecordAsItWas) {
  startFromFiles();
  // 'n' at the question throws away what was typed.
  script.press(S::alt('e')).type("XYZ").press({S::esc(), S::ch('n')});
  EXPECT_EQ(GetKey(), kKeyNone);
  EXPECT_EQ(host.exitInfo->userName(), "Anna Caller");
  EXPECT_EQ(host.exitInfo->security(), 100);
}

// LIMITS.RA has the caller's level (100, 90 minutes a day): the minutes used today follow the
// minutes left, 30 used of 90 with 60 left, unless the sysop types another value.
TEST_F(Actions, AltETimeUsedTypedBySysopSurvivesTheReload) {
  struct Case {
    const char* name;
    const char* typedTimeUsed;  // nullptr: the sysop changes the name instead
    int16_t usedAfterReload, usedThreeMinutesLater;
  };
  const Case cases[] = {
      {"Time Used typed", "45", 45, 48},
      {"Time Used left alone", nullptr, 30, 33},
  };
  LimitsRecord limits;
  limits.setLimitsSecurity(100);
  limits.setDailyMinutes(90);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh HostFiles, so each case loads from scratch.
    host = HostFiles{};
    writeFile("LIMITS.RA", limits.raw, LimitsRecord::kSize);
    exitInfo.setMinutesUsedToday(30);
    startFromFiles();
    script.press(S::alt('e'));
    // 25 Tabs reach Time Used; End and five Backspaces clear it before the new value is typed.
    if (c.typedTimeUsed)
      script.times(25, S::tab()).press(S::end()).times(5, S::backspace()).type(c.typedTimeUsed);
    else
      script.press(S::end()).type("s");
    script.press({S::esc(), S::ch('y')});
    EXPECT_EQ(GetKey(), kKeyNone);
    EXPECT_EQ(host.exitInfo->minutesUsedToday(), c.usedAfterReload);
    SessionRecord onDisk;
    std::memcpy(onDisk.raw, readFile("EXITINFO.BBS").data(), SessionRecord::kSize);
    EXPECT_EQ(onDisk.minutesUsedToday(), c.usedAfterReload) << "as the reload wrote it back";
    EXPECT_EQ(onDisk.minutesLeftField(), 60);
    // 18000 ticks make three minutes here, so the clock counts hundredths of a second.
    clock.advance(3 * 60 * 100);
    // Committing adds the three minutes to the minutes used and takes them off the minutes left:
    // 45 becomes 48, or 30 becomes 33, and 60 becomes 57.
    commitSessionRecord();
    EXPECT_EQ(host.exitInfo->minutesUsedToday(), c.usedThreeMinutesLater);
    EXPECT_EQ(host.exitInfo->minutesLeftField(), 57);
    closeHostFiles();
  }
}

// ---- Line noise, hang-up, shell, lockout, chats ----

TEST_F(Actions, LineNoiseSendsUpToSixtyRandomBytesWithoutABell) {
  startInMemory();
  std::set<std::string> bursts;
  for (int i = 0; i < 8; ++i) {
    // Advancing the clock between presses gives each burst another seed.
    clock.advance(37);
    line.output.clear();
    EXPECT_EQ(pressHotkey(S::alt('g')), kKeyNone);
    EXPECT_LE(line.output.size(), 60u);
    // 0x07 is the bell.
    EXPECT_EQ(line.output.find('\x07'), std::string::npos);
    bursts.insert(line.output);
  }
  // At least 7 of the 8 bursts must differ; one repeat is allowed.
  EXPECT_GE(bursts.size(), 7u);  // seeded from the clock: each burst is another
}

TEST_F(Actions, ForcedHangUpIsLoggedAndDropsTheLine) {
  // This modem drops carrier when DTR goes low, so a false carrierOn proves DTR was lowered.
  line.modem = platform::FakeLine::Modem::kDropsOnDtrLow;
  startInMemory();
  EXPECT_EQ(pressHotkey(S::alt('h')), kKeyNone);
  EXPECT_EQ(logLines().front(), "ZYN-DOOR :  SYSOP FORCED HANGUP");
  EXPECT_NE(std::find(line.events.begin(), line.events.end(), "dtr low"), line.events.end());
  EXPECT_FALSE(line.carrierOn);
}

TEST_F(Actions, DosShellTellsTheCallerAndStartsTheCommandInterpreter) {
  startInMemory();
  std::string sysopSaw;
  // Captures what the sysop's screen shows at the moment the interpreter starts.
  UpperLayerCalls::get().onProgram = [&](const std::string&) { sysopSaw = ScreenCopy::now().row(1, 1, 28); };
  EXPECT_EQ(pressHotkey(S::alt('j')), kKeyNone);
  EXPECT_EQ(logLines(), std::vector<std::string>{"ZYN-DOOR :  sysop is shelling to dos"});
  EXPECT_EQ(programs(), std::vector<std::string>{""});
  EXPECT_EQ(sysopSaw, "SYSOP HAS SHELLED TO DOS !!!");
  const size_t shown = line.output.find("SYSOP HAS SHELLED TO DOS !!!\r\n");
  ASSERT_NE(shown, std::string::npos);
  // The colour code must come before the message in the output.
  EXPECT_NE(line.output.rfind("\x1b[1;31m", shown), std::string::npos);  // light red
  expectWaitingScreenBack();
}

TEST_F(Actions, LockoutSetsSecurityZeroCommitsAndHangsUp) {
  line.modem = platform::FakeLine::Modem::kDropsOnDtrLow;
  startFromFiles();
  EXPECT_EQ(pressHotkey(S::alt('l')), kKeyNone);
  ASSERT_GE(logLines().size(), 2u);
  // The lockout is logged before the hang-up.
  EXPECT_EQ(logLines()[0], "ZYN-DOOR :  SYSOP LOCKED USER OUT");
  EXPECT_EQ(logLines()[1], "ZYN-DOOR :  FORCING HANGUP");
  const size_t first = line.output.find("USER LOCK OUT !!!\r\n");
  ASSERT_NE(first, std::string::npos);
  // The second message must follow the first.
  EXPECT_NE(line.output.find("DON'T EVER COME BACK!!!!\r\n", first), std::string::npos);
  EXPECT_EQ(host.exitInfo->security(), 0);
  SessionRecord onDisk;
  const std::string bytes = readFile("EXITINFO.BBS");
  std::copy(bytes.begin(), bytes.end(), onDisk.raw);
  // Security 0 must be written to disk as well as set in memory.
  EXPECT_EQ(onDisk.security(), 0);
  EXPECT_FALSE(line.carrierOn);
}

TEST_F(Actions, ExternalChatRunsTheConfiguredCommand) {
  config.setExternalChatCommand("C:\\CHAT\\ICHAT.EXE *P");
  startInMemory();
  EXPECT_EQ(pressHotkey(S::alt('c')), kKeyNone);
  EXPECT_EQ(logLines(), std::vector<std::string>{"ZYN-DOOR :  is pressec alt-chat"});
  // The command is passed on as configured, with "*P" left as it stands.
  EXPECT_EQ(programs(), std::vector<std::string>{"C:\\CHAT\\ICHAT.EXE *P"});
  expectWaitingScreenBack();
}

TEST_F(Actions, AltZOpensTheChatAndItsEscapeBringsTheScreenBack) {
  startInMemory();
  // Alt-Z opens the chat; the second Alt-Z inside it does nothing, and ESC ends it.
  script.press({S::alt('z'), S::ch('h'), S::ch('i'), S::alt('z'), S::esc()});
  EXPECT_EQ(GetKey(), kKeyNone);
  EXPECT_FALSE(sysopChatRunning);
  EXPECT_NE(line.output.find("[ DODEZAR INTERNAL CHATTER ]"), std::string::npos);
  expectWaitingScreenBack();
}

// ---- Time ----

TEST_F(Actions, PageUpAndDownNeverCarryTheMinutesPastTheirRange) {
  struct Case {
    const char* name;
    uint16_t left;
    int16_t used;
    S::Key key;
    uint16_t leftAfter;
    int16_t usedAfter;
  };
  // PgUp moves two minutes from used to left and PgDn moves two back, each clamped: left stays
  // between 0 and 65535, used between 0 and 32767. A used value below zero is taken as 0 first. A
  // move that would cross a limit moves only as many minutes as still fit, so 1 left gives 0 left
  // and 6 used.
  const Case cases[] = {
      {"PgUp", 10, 5, S::pgUp(), 12, 3},
      {"PgUp one below the top", 65534, 0, S::pgUp(), 65535, 0},  // never below zero used
      {"PgUp at the top", 65535, 0, S::pgUp(), 65535, 0},
      {"PgUp with minutes used below zero", 10, -32767, S::pgUp(), 12, 0},
      {"PgDn", 10, 5, S::pgDn(), 8, 7},
      {"PgDn with one minute left", 1, 5, S::pgDn(), 0, 6},
      {"PgDn with none left", 0, 5, S::pgDn(), 0, 5},
      {"PgDn with the most minutes used", 10, 32766, S::pgDn(), 9, 32767},
  };
  // With supervision off, reaching zero minutes left ends nothing.
  supervision.supervisionEnabled = false;  // no time-up with nothing left
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exitInfo.setMinutesLeftField(c.left);
    exitInfo.setMinutesUsedToday(c.used);
    // Each case loads fresh records that hold its minutes.
    loadRecordsInMemory();
    startSupervisionClocks();
    EXPECT_EQ(pressHotkey(c.key), kKeyNone);
    EXPECT_EQ(host.exitInfo->minutesLeftField(), c.leftAfter);
    EXPECT_EQ(host.exitInfo->minutesUsedToday(), c.usedAfter);
    EXPECT_EQ(host.exitInfo->statusPage(), 2);
    // The records loaded for this case are freed before the next load.
    delete host.config;
    delete host.exitInfo;
  }
  // Set to null after the last delete, so the pointers do not refer to freed records.
  host.config = nullptr;
  host.exitInfo = nullptr;
}

// Held-down keys fill the keyboard buffer: sixteen Alt-S presses and digits at once give one
// box at a time, each ended by its own key, and the screen comes back.
TEST_F(Actions, HeldDownHotkeysRunOneAfterAnother) {
  startFromFiles();
  std::vector<S::Key> held;
  // Eight Alt-S and ESC pairs make 16 keys, one buffer full.
  for (int i = 0; i < 8; ++i) {
    held.push_back(S::alt('s'));
    held.push_back(S::esc());
  }
  script.burst(held).burst(held);
  // Each of the 16 calls runs one security box and ends it with its own ESC.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(GetKey(), kKeyNone);
  EXPECT_EQ(host.exitInfo->security(), 100);
  EXPECT_TRUE(ScreenCopy::now().sameRows(waiting, 1, 24));
  // No key was left over and none was lost.
  EXPECT_TRUE(script.done());
}

}  // namespace
