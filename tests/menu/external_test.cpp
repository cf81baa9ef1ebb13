#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "menu/external.h"
#include "menu/menu.h"
#include "menu/swap.h"
#include "platform/console.h"
#include "platform/doshandles.h"
#include "platform/dosmemory.h"
#include "platform/ems.h"
#include "platform/fake/fake_exec.h"
#include "platform/fake/fake_line.h"
#include "platform/sysop_socket.h"
#include "support/menufiles_support.h"
#include "support/swap_support.h"
#include "text/toolbox.h"

using namespace platform;

namespace {

// The environment variables these tests change, put back afterwards.
class SavedEnvironment {
 public:
  SavedEnvironment() {
    for (const char* name : kNames) {
      const char* value = getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~SavedEnvironment() {
    for (size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
      else unsetenv(kNames[i]);
    }
  }

 private:
  static constexpr const char* kNames[] = {"COMSPEC", "TEMP", "TMP"};
  std::vector<std::optional<std::string>> saved_;
};

class External : public MenuFilesStage {
 protected:
  void SetUp() override {
    MenuFilesStage::SetUp();
    setenv("COMSPEC", "/bin/sh", 1);
    unsetenv("TEMP");
    unsetenv("TMP");
    session.nodeNumber = 2;
    session.baudRate = 19200;
    session.comPort = 1;
    supervision = SupervisionState{};
    exitInfo.setUserRecord(42);
    exitInfo.setMinutesLeftField(55);
    config.setNodeDirectory(Str(workDir));
    loadRecordsInMemory();
    host.userFirstName = "JOHN";
    host.userLastName = "SMITH";
    host.fileAreaText2 = "Games";
    supervision.commitMoment = sessionSeconds();
    dosMachineBoot(DosMachineSetup{});
    emsInstall(EmsDriverSetup{});
    swapImage() = SwapImage{};
    setProgramRunner(&runner);
    setDiskFaultsForTests(DiskFaults{});
  }
  void TearDown() override {
    setProgramRunner(nullptr);
    setDiskFaultsForTests(DiskFaults{});
    MenuFilesStage::TearDown();
  }
  // What the program was started as: the path and the command tail.
  std::pair<std::string, std::string> started() const {
    if (runner.runs.size() != 1) return {"<" + std::to_string(runner.runs.size()) + " runs>", ""};
    return {runner.runs[0].program, runner.runs[0].tail};
  }

  SavedEnvironment environment;
  FakeProgramRunner runner;
};

TEST_F(External, MetacharactersAreFilledFromTheSession) {
  struct Case {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"DOOR.BAT *N *B", "DOOR.BAT 2 19200"},
      {"c:\\games\\play.exe /p*p", "c:\\games\\play.exe /p1"},
      {"*f *L", "JOHN SMITH"},
      {"GAME.EXE *A*D", "GAME.EXE "},
      {"*R *t *0", "42 55 Games"},
      {"*C /C", "/bin/sh /C"},
      {"*A*D*G*H*M*O*S*U*!*#*1*a*d*g*h*m*o*s*u", ""},
      {"C:\\RA\\NODE*N.LOG", "C:\\RA\\NODE2.LOG"},
      {"100 * 2 = *", "100 * 2 = *"},  // a "*" that starts no code stays
      {"**N *X *", "*2 *X *"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(expandMetacharacters(c.text), c.expanded) << c.text;
}

TEST_F(External, WithoutTheHostFilesTheCallersCodesStay) {
  host.hostFilesLoaded = false;
  EXPECT_EQ(expandMetacharacters("*f *L"), "*f *L");
  EXPECT_EQ(expandMetacharacters("*F *N *R"), "*F 2 *R");
}

TEST_F(External, AValueHoldingACodeIsNotExpandedAgain) {
  host.userFirstName = "*F";
  host.userLastName = "*N*F";
  EXPECT_EQ(expandMetacharacters("*F *L *N"), "*F *N*F 2");
  host.userFirstName = Str(std::string(200, '*') + "F");
  EXPECT_EQ(expandMetacharacters("*F*F").length(), 255);  // kept to 255 characters, and ends
}

TEST_F(External, CallersValuesAreQuotedWhenTheLineGoesThroughTheInterpreter) {
  host.userFirstName = "O'BRIEN";
  host.userLastName = "x; rm -rf ~";
  host.fileAreaText2 = "$(reboot)";
  struct Case {
    const char* line;
    const char* expanded;
  } cases[] = {
      {"DOOR.BAT *F *L *N", "DOOR.BAT 'O'\\''BRIEN' 'x; rm -rf ~' 2"},
      {"/srv/doors/files *0", "/srv/doors/files '$(reboot)'"},
      {"GAME.EXE *F *L", "GAME.EXE O'BRIEN x; rm -rf ~"},  // run directly: no interpreter
      {"*L.EXE", "'x; rm -rf ~'.EXE"},  // its first word is no .EXE
  };
  for (const Case& c : cases) EXPECT_EQ(expandCommandLine(c.line), c.expanded) << c.line;
  host.userLastName = "SMITH-JONES";
  EXPECT_EQ(expandCommandLine("DOOR.BAT *L"), "DOOR.BAT SMITH-JONES");
  EXPECT_EQ(quoteForInterpreter(""), "");
}

TEST_F(External, TheLineIsSplitIntoProgramAndTail) {
  struct Case {
    std::string line;
    std::string program;
    std::string tail;
  } cases[] = {
      {"DOOR.BAT 2 19200", "/bin/sh", "/C DOOR.BAT 2 19200"},
      {"c:\\games\\play.exe /p1", "c:\\games\\play.exe", "/p1"},
      {"GAME.EXE ", "GAME.EXE", ""},
      {"TOOL.Com x  y", "TOOL.Com", "x  y"},
      {"   GAME.EXE /X", "GAME.EXE", "/X"},       // leading blanks do not shift the tail
      {"DOOR.BAT " + std::string(200, 'a'), "/bin/sh", "/C DOOR.BAT " + std::string(115, 'a')},
      {std::string(300, 'b'), "/bin/sh", "/C " + std::string(124, 'b')},
  };
  for (const Case& c : cases) {
    runner.runs.clear();
    EXPECT_EQ(launchProgram(c.line), 0) << c.line;
    EXPECT_EQ(started(), std::make_pair(c.program, c.tail)) << c.line;
  }
}

TEST_F(External, TheBareInterpreterIsTheSysopsAndIsRefusedWithNoSysopThere) {
  EXPECT_EQ(launchProgram(""), kNoSysopSeat);
  EXPECT_TRUE(runner.runs.empty());
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ASSERT_TRUE(attachSysopSocketClient(pair[0]));
  ProgramSeat seat = ProgramSeat::kCaller;
  runner.whileRunning = [&seat](const ProgramStart&) { seat = programSeat(); };
  EXPECT_EQ(launchProgram("  "), 0);
  EXPECT_EQ(started(), std::make_pair(std::string("/bin/sh"), std::string("")));
  EXPECT_EQ(seat, ProgramSeat::kSysop);
  EXPECT_EQ(programSeat(), ProgramSeat::kCaller);  // the next start is the caller's again
  closeSysopSocket();
  close(pair[1]);
}

TEST_F(External, ComspecUnsetIsTheShellAndComspecEmptyRunsNothing) {
  unsetenv("COMSPEC");
  EXPECT_EQ(launchProgram("DOOR.BAT"), 0);
  EXPECT_EQ(started(), std::make_pair(std::string("/bin/sh"), std::string("/C DOOR.BAT ")));
  runner.runs.clear();
  setenv("COMSPEC", "", 1);
  EXPECT_EQ(launchProgram("DOOR.BAT"), 0x0302);
  EXPECT_TRUE(runner.runs.empty());
}

TEST_F(External, TheSwapFileGoesToTempElseTmpElseTheCurrentDirectory) {
  std::filesystem::create_directory("temp");
  std::filesystem::create_directory("tmp");
  struct Case {
    const char* temp;
    const char* tmp;
    std::string where;
  } cases[] = {
      {nullptr, nullptr, "."},
      {"", "tmp", "tmp"},
      {"temp", "tmp", "temp"},
      {nullptr, "tmp", "tmp"},
  };
  for (const Case& c : cases) {
    if (c.temp) setenv("TEMP", c.temp, 1);
    else unsetenv("TEMP");
    if (c.tmp) setenv("TMP", c.tmp, 1);
    else unsetenv("TMP");
    std::vector<std::string> during;
    runner.whileRunning = [&](const ProgramStart&) { during = hiddenFilesIn(c.where); };
    EXPECT_EQ(launchProgram("GAME.EXE"), 0);
    EXPECT_EQ(during.size(), 1u) << c.where;
    EXPECT_TRUE(hiddenFilesIn(c.where).empty()) << c.where;
  }
}

TEST_F(External, NoRoomForTheSwapFileStartsNothing) {
  setDiskFaultsForTests(DiskFaults{0, -1});
  EXPECT_EQ(launchProgram("GAME.EXE"), -1);
  EXPECT_TRUE(runner.runs.empty());
}

TEST_F(External, ACallerNamedLikeACommandRunsNothingThroughTheRealShell) {
  setProgramRunner(&posixProgramRunner());
  host.userFirstName = "$(touch INJECTED1)";
  host.userLastName = "x; touch INJECTED2 `touch INJECTED3`";
  EXPECT_EQ(launchProgram(expandCommandLine("echo *F *L >said.txt")), 0);
  EXPECT_EQ(fileText("said.txt"), "$(touch INJECTED1) x; touch INJECTED2 `touch INJECTED3`\n");
  for (const char* name : {"INJECTED1", "INJECTED2", "INJECTED3"}) EXPECT_FALSE(std::filesystem::exists(name));
}

// A session as the menu shell has it while a program runs: records loaded and on disk, a
// caller on the line, the activity file written.
class ExternalSession : public External {
 protected:
  void SetUp() override {
    External::SetUp();
    useFakeLine(&line);
    session.localMode = false;
    consoleReset();
    SetTextWindow(1, 1, 80, 24);
    std::ofstream("EXITINFO.BBS", std::ios::binary)
        .write(reinterpret_cast<const char*>(host.exitInfo->raw), SessionRecord::kSize);
    writeActivity("ZYN-Menu :User browsing menu 'MAIN'");
    std::filesystem::create_directory("doors");
    home = std::filesystem::current_path();
  }
  void TearDown() override {
    useFakeLine(nullptr);
    External::TearDown();
  }
  SessionRecord recordOnDisk() {
    SessionRecord r;
    std::ifstream("EXITINFO.BBS", std::ios::binary).read(reinterpret_cast<char*>(r.raw), SessionRecord::kSize);
    return r;
  }
  // The session afterwards: screen, window, record read back, activity, watchdog, port.
  void expectRestored() {
    int x1, y1, x2, y2;
    consoleWindow(x1, y1, x2, y2);
    EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({1, 1, 80, 24}));
    EXPECT_FALSE(host.afterExternalProgram);
    EXPECT_EQ(supervision.lastActivity, sessionSeconds());
    EXPECT_EQ(std::filesystem::current_path(), home);
    EXPECT_EQ(fileText(hostPath(activityFilePath().view())), "ZYN-Menu :User browsing menu 'MAIN'\r\n");
    EXPECT_EQ(line.initCalls, 1);
  }

  FakeLine line;
  std::filesystem::path home;
};

TEST_F(ExternalSession, TheProgramGetsACurrentRecordAndTheSessionTakesItsChangesBack) {
  clock.advance(5 * 60 * 100);  // five minutes used since the last commit
  runner.whileRunning = [&](const ProgramStart& start) {
    EXPECT_EQ(start.tail, "/C DOOR.BAT 2 19200");
    EXPECT_EQ(recordOnDisk().minutesLeftField(), 50);
    EXPECT_TRUE(host.afterExternalProgram);
    int x1, y1, x2, y2;
    consoleWindow(x1, y1, x2, y2);
    EXPECT_EQ(y2, 25);
    // The door: it gives the caller 20 minutes, rewrites the activity file, changes directory
    // and runs for ten minutes.
    SessionRecord changed = recordOnDisk();
    changed.setMinutesLeftField(70);
    changed.setCommitTime("23:59");
    std::ofstream("EXITINFO.BBS", std::ios::binary)
        .write(reinterpret_cast<const char*>(changed.raw), SessionRecord::kSize);
    std::ofstream(hostPath(activityFilePath().view())) << "IN A DOOR\r\n";
    std::filesystem::current_path("doors");
    clock.advance(10 * 60 * 100);
  };
  runExternalProgram("DOOR.BAT *N *B");
  EXPECT_EQ(host.exitInfo->minutesLeftField(), 70);
  EXPECT_EQ(minutesLeft(), 70);  // counted from the moment the record was read back
  expectRestored();
}

TEST_F(ExternalSession, AProgramThatFailsInAnyWayLeavesTheSessionAsAfterARun) {
  const ProgramEnd ends[] = {
      {kDosErrFileNotFound, 0, 0, 0},  // cannot start
      {0, 2, 11, 0},                    // crashed
      {0, 1, 2, 0},                     // Ctrl-C
      {0, 0, 255, 0},
  };
  for (const ProgramEnd& end : ends) {
    line.initCalls = 0;
    runner.next = end;
    runExternalProgram(Str(std::string(300, 'x')));
    expectRestored();
  }
  setenv("COMSPEC", "", 1);
  line.initCalls = 0;
  runExternalProgram("");
  expectRestored();
  setDiskFaultsForTests(DiskFaults{0, -1});  // nothing can run at all
  line.initCalls = 0;
  runExternalProgram("GAME.EXE");
  expectRestored();
  EXPECT_EQ(runner.runs.size(), 4u);
}

TEST_F(ExternalSession, ADirectoryThatIsGoneAfterTheProgramIsARuntimeError) {
  setenv("TEMP", workDir.c_str(), 1);
  std::filesystem::current_path("doors");
  runner.whileRunning = [&](const ProgramStart&) {
    std::filesystem::current_path(home);
    std::filesystem::remove_all("doors");
  };
  EXPECT_EQ(exitCodeOf([] { runExternalProgram("GAME.EXE"); }), 3);
}

TEST_F(ExternalSession, TheInstallFunctionSetsTheHooks) {
  sessionHooks() = SessionHooks{};
  logFileNameExpander = nullptr;
  installExternalPrograms();
  setProgramRunner(&runner);
  EXPECT_EQ(sessionHooks().runExternalProgram, &runExternalProgram);
  EXPECT_EQ(logFileNameExpander, &expandMetacharacters);
  EXPECT_NE(dosCurrentPsp(), 0);
  runExternalProgram("GAME.EXE");  // the machine it started runs the program
  EXPECT_EQ(runner.runs.size(), 1u);
  logFileNameExpander = nullptr;
}

}  // namespace
