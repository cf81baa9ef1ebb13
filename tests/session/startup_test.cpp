/*
 * Tests the start-up path: command-line parsing, the fatal report for a port that cannot be
 * opened, the local window, multitasker detection and the exit path. The CommandLine fixture
 * replaces the usage hook with one that throws, so parse can leave parseCommandLine at the point
 * the usage screen would be drawn and report it as true. It also installs a line factory that
 * hands out QuietLine, so remote-mode start-up finds a line, and TearDown sets the factory back to
 * nullptr. The detection test installs TableProbe through platform::setProbe, which replays
 * register answers per interrupt vector, and removes it at the end.
 */
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/line.h"
#include "platform/probe.h"
#include "support/harness.h"
#include "toolbox/toolbox.h"

namespace {

// Thrown only by throwUsage; parse catches it, so a usage screen shows up as a return value of
// true instead of ending the test.
struct UsageShown {};
[[noreturn]] void throwUsage() { throw UsageShown{}; }

// A line that is always ready and always has carrier: enough for start-up in remote mode.
class QuietLine : public platform::Line {
 public:
  // init always succeeds, every block counts as fully sent, and charReady is false, so nothing is
  // ever read from this line.
  bool init() override { return true; }
  int sendBlock(const uint8_t*, int count) override { return count; }
  void setDtr(bool) override {}
  bool carrier() override { return true; }
  bool charReady() override { return false; }
  uint8_t readChar() override { return 0; }
  void purgeOutput() override {}
  void purgeInput() override {}
};
// The port number is ignored; each call returns a new QuietLine.
std::unique_ptr<platform::Line> quietLine(int) { return std::make_unique<QuietLine>(); }

class CommandLine : public SessionHarness {
 protected:
  void SetUp() override {
    SessionHarness::SetUp();
    // Replaced before any parse, so every case in the fixture stops at the usage point instead of
    // going on.
    sessionHooks().usage = throwUsage;
    platform::setLineFactory(quietLine);
  }
  void TearDown() override {
    // Reset so that tests outside this fixture do not get QuietLine.
    platform::setLineFactory(nullptr);
    SessionHarness::TearDown();
  }
  // True when the usage screen was called.
  bool parse(std::vector<const char*> args) {
    try {
      parseCommandLine(static_cast<int>(args.size()), args.data());
    } catch (const UsageShown&) {
      return true;
    }
    return false;
  }
};

struct ParseCase {
  std::vector<const char*> args;
  bool usage;
  int32_t baud;
  int16_t port;
  int16_t node;
  bool local;
};

TEST_F(CommandLine, OptionsTable) {
  // Letters and the "/" or "-" prefix may be either case; /B0 or /P0 gives local mode like -L; a
  // command line lacking /B or /P shows the usage screen unless it is local; empty and non-ASCII
  // arguments are skipped.
  const ParseCase cases[] = {
      {{"/b2400", "/p1", "/n3"}, false, 2400, 1, 3, false},
      {{"/B0", "/P1"}, false, 0, 1, 0, true},
      {{"/B2400", "/P0"}, false, 2400, 0, 0, true},
      {{"-L"}, false, 0, 0, 0, true},
      {{"-L", "/B2400"}, false, 2400, 0, 0, true},
      {{"-b19200", "-P2", "-N7"}, false, 19200, 2, 7, false},
      {{"/B2400", "/P1", "/N4", "/NORUN"}, false, 2400, 1, 4, false},  // "/NORUN" is no node number
      {{"/B/b9600", "/P1"}, false, 9600, 1, 0, false},                 // every occurrence removed
      {{"/P1"}, true, 0, 0, 0, false},
      {{"/B2400"}, true, 0, 0, 0, false},
      {{}, true, 0, 0, 0, false},
      {{"/B2400", "/P1", "/H"}, true, 0, 0, 0, false},
      {{"/?"}, true, 0, 0, 0, false},
      {{"/L", "--help"}, true, 0, 0, 0, false},  // a complete command line still shows the usage screen
      {{"", "\xff\xfe", "/B2400", "/P1"}, false, 2400, 1, 0, false},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
    // Fresh state per case, so values left by the previous row cannot make a check pass.
    session = SessionState{};
    ASSERT_EQ(parse(c.args), c.usage);
    // After the usage screen the session fields are not checked.
    if (c.usage) continue;
    EXPECT_EQ(session.baudRate, c.baud);
    EXPECT_EQ(session.comPort, c.port);
    EXPECT_EQ(session.nodeNumber, c.node);
    EXPECT_EQ(session.localMode, c.local);
  }
}

std::unique_ptr<platform::Line> noLine(int) { return nullptr; }

TEST_F(CommandLine, APortThatCannotBeOpenedIsReportedInWhiteOnBlackLikeEveryFatalReport) {
  // The factory returns nullptr, so opening the port fails.
  platform::setLineFactory(noLine);
  // The report must not inherit this attribute: every cell of it is checked against 0x0F below.
  platform::consoleSetAttribute(0x1E);  // whatever was drawn last
  // exitCodeOf gives the code the program ended with; the failed port ends it with 0.
  EXPECT_EQ(exitCodeOf([] {
              const char* args[] = {"zyn-menu", "/B2400", "/P1", "/N1"};
              parseCommandLine(4, args);
            }),
            0);
  EXPECT_EQ(screenText(1, 1, 22), "\xFE Error initing fossil");
  for (int column = 1; column <= 22; ++column) EXPECT_EQ(attributeAt(column, 1), 0x0F) << column;
}

TEST_F(CommandLine, VeryLongArgumentsNeverCrash) {
  // A baud value of 10000 digits must neither crash nor bring up the usage screen, and /L still
  // sets local mode.
  std::string huge(10000, '9');
  std::string hugeBaud = "/B" + huge;
  EXPECT_FALSE(parse({hugeBaud.c_str(), "/L"}));
  EXPECT_TRUE(session.localMode);
}

TEST_F(CommandLine, LocalSessionGetsTheTwentyFourRowWindow) {
  ASSERT_FALSE(parse({"/L"}));
  int x1, y1, x2, y2;
  // The window ends at row 24 and column 80, leaving row 25 to the status line.
  platform::consoleWindow(x1, y1, x2, y2);
  EXPECT_EQ(y2, 24);
  EXPECT_EQ(x2, 80);
}

// A probe that replays one row of the DOS multitasker table.
class TableProbe : public platform::MultitaskerProbe {
 public:
  // Called with the interrupt vector (21h, 2Fh or 15h) and the registers passed in; each test row
  // sets it.
  std::function<platform::ProbeRegisters(int, platform::ProbeRegisters)> answer;
  bool linux = false;
  // Reports 6.1; the Linux case below expects 6 in multitaskerVersion[1] and 1 in [0].
  bool isLinux(uint8_t& major, uint8_t& minor) override {
    major = 6;
    minor = 1;
    return linux;
  }
  platform::ProbeRegisters int21(platform::ProbeRegisters in) override { return answer(0x21, in); }
  platform::ProbeRegisters int2f(platform::ProbeRegisters in) override { return answer(0x2F, in); }
  platform::ProbeRegisters int15(platform::ProbeRegisters in) override { return answer(0x15, in); }
};

struct ProbeCase {
  const char* name;
  std::function<platform::ProbeRegisters(int, platform::ProbeRegisters)> answer;
  uint16_t multitasker;
  uint8_t low, high;
};

// Baseline answers: DOS version 6.0, AL of FFh for 2B01h, AX unchanged for 160Ah; every other call
// returns its input, and the "plain DOS" row expects kDos.
platform::ProbeRegisters nothing(int vector, platform::ProbeRegisters in) {
  if (vector == 0x21 && in.ax == 0x3000) return {0x0006, 0, 0, 0};  // DOS 6.0
  if (vector == 0x21 && in.ax == 0x2B01) return {0x00FF, 0, 0, 0};
  if (vector == 0x2F) return {0x160A, 0, 0, 0};
  return in;
}

TEST_F(SessionHarness, MultitaskerDetectionTable) {
  const ProbeCase cases[] = {
      {"plain DOS", nothing, kDos, 6, 0},
      {"OS/2 2.30",
       [](int v, platform::ProbeRegisters in) -> platform::ProbeRegisters {
         // From AX 1E14h the expected version is 30 in [0] and 2 in [1]: AH (30) goes to the low
         // slot and AL (20) divided by ten to the high one.
         if (v == 0x21 && in.ax == 0x3001) return {0x1E14, 0, 0, 0};  // AL=20, AH=30
         return nothing(v, in);
       },
       kOs2, 30, 2},
      {"Windows 3.1",
       [](int v, platform::ProbeRegisters in) -> platform::ProbeRegisters {
         // BX 030Ah gives 10 (BL) in [0] and 3 (BH) in [1].
         if (v == 0x2F && in.ax == 0x160A) return {0, 0x030A, 0, 0};
         return nothing(v, in);
       },
       kWindows, 10, 3},
      {"Windows 95",
       [](int v, platform::ProbeRegisters in) -> platform::ProbeRegisters {
         // BH of 4 picks kWindows95 rather than kWindows, with 4 in [1].
         if (v == 0x2F && in.ax == 0x160A) return {0, 0x0400, 0, 0};
         return nothing(v, in);
       },
       kWindows95, 0, 4},
      {"DESQview",
       [](int v, platform::ProbeRegisters in) -> platform::ProbeRegisters {
         // A non-zero BX from int 15h AX 1022h picks DESQview, with no version recorded.
         if (v == 0x15 && in.ax == 0x1022) return {0, 0x0200, 0, 0};
         return nothing(v, in);
       },
       kDesqview, 0, 0},
      {"TopView",
       [](int v, platform::ProbeRegisters in) -> platform::ProbeRegisters {
         // AL of 0 from 2B01h picks TopView.
         if (v == 0x21 && in.ax == 0x2B01) return {0x0000, 0, 0, 0};
         return nothing(v, in);
       },
       kTopview, 0, 0},
      {"OS/2 seen as DOS 20",
       [](int v, platform::ProbeRegisters in) -> platform::ProbeRegisters {
         // A DOS major version of 20 is taken as OS/2, with 20 in [0].
         if (v == 0x21 && in.ax == 0x3000) return {0x0014, 0, 0, 0};
         return nothing(v, in);
       },
       kOs2, 20, 0},
  };
  TableProbe probe;
  platform::setProbe(&probe);
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    probe.answer = c.answer;
    detectMultitasker();
    EXPECT_EQ(session.multitasker, c.multitasker);
    EXPECT_EQ(session.multitaskerVersion[0], c.low);
    EXPECT_EQ(session.multitaskerVersion[1], c.high);
  }
  // Run last, after all table rows: a true isLinux gives kLinux whatever the interrupts answer.
  probe.linux = true;
  detectMultitasker();
  EXPECT_EQ(session.multitasker, kLinux);
  EXPECT_STREQ(multitaskerName(session.multitasker), "Linux");
  EXPECT_EQ(session.multitaskerVersion[1], 6);
  EXPECT_EQ(session.multitaskerVersion[0], 1);
  // Unset so later tests do not call this probe.
  platform::setProbe(nullptr);
}

TEST_F(SessionHarness, ExitBlanksTheStatusRowAndWritesTheRecordBack) {
  exitInfo.setMinutesLeftField(30);
  config.setNodeDirectory(workDir + "//nodes");
  session.nodeNumber = 3;
  std::filesystem::create_directory("nodes");
  std::ofstream("nodes/USERDOES.3") << "ZYN-Menu Started\r\n";
  // The node file is made read-only, yet the exit must still remove it.
  std::filesystem::permissions("nodes/USERDOES.3", std::filesystem::perms::owner_read);
  loadRecordsInMemory();
  // Row 25 is filled first so the check below shows the exit blanking it with attribute 07h.
  WriteAtColour(1, 25, 14, 1, "status");
  EXPECT_EQ(exitCodeOf([] { exitProgram(0); }), 0);
  EXPECT_EQ(screenText(25), std::string(80, ' '));
  EXPECT_EQ(attributeAt(1, 25), 0x07);
  EXPECT_FALSE(host.hostFilesLoaded);
  EXPECT_FALSE(std::filesystem::exists("nodes/USERDOES.3"));  // read-only or not
  EXPECT_TRUE(std::filesystem::exists("EXITINFO.BBS"));
}

}  // namespace
