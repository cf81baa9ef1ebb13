/*
 * Tests how menu command lines become running programs. They cover code expansion, quoting of
 * caller values for a shell, splitting into program and tail, choosing the interpreter and the
 * swap directory, reporting a failed start, and restoring the session afterwards. The External
 * fixture sets a known session and environment and records starts through a fake runner instead of
 * starting anything. ExternalRun switches to the POSIX runner with small recording scripts and a
 * real log file. ExternalSession adds a fake caller line and the on-disk records that a program
 * sees while it runs.
 */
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
#include "toolbox/toolbox.h"

using namespace platform;

namespace {

// The environment variables these tests change, put back afterwards.
class SavedEnvironment {
 public:
  // The constructor runs when the fixture member is built, before SetUp changes anything, so it
  // saves the values each test started with.
  SavedEnvironment() {
    for (const char* name : kNames) {
      const char* value = getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  // The destructor runs after TearDown and restores each variable, unsetting the ones that were
  // absent, so later tests see the original environment.
  ~SavedEnvironment() {
    for (size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
      else unsetenv(kNames[i]);
    }
  }

 private:
  // The order matters: saved_ is filled and read back by the same index into this array.
  static constexpr const char* kNames[] = {"COMSPEC", "TEMP", "TMP", "PATH", "ZYN_DRIVE_D", "ZYN_FIRST", "ZYN_LAST", "ZYN_AREA"};
  std::vector<std::optional<std::string>> saved_;
};

class External : public MenuFilesStage {
 protected:
  // The session values here feed the expansion cases: node 2 for *N, baud 19200 for *B, port 1 for
  // *P, user record 42 for *R, 55 minutes for *t, and "Games" for *0.
  void SetUp() override {
    MenuFilesStage::SetUp();
    // A POSIX shell as COMSPEC makes .BAT lines go through a shell that reads quotes. With TEMP
    // and TMP unset, the swap file goes to the current directory.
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
    // Committing at the current moment means minutes left count from here, so a clock advance in a
    // test is the time the caller used.
    supervision.commitMoment = sessionSeconds();
    // A fresh DOS machine, EMS driver and swap image for each test keep state from one launch out
    // of the next.
    dosMachineBoot(DosMachineSetup{});
    emsInstall(EmsDriverSetup{});
    swapImage() = SwapImage{};
    setProgramRunner(&runner);
    setDiskFaultsForTests(DiskFaults{});
  }
  void TearDown() override {
    // The runner pointer is cleared before the fixture and its runner member are destroyed.
    setProgramRunner(nullptr);
    setDiskFaultsForTests(DiskFaults{});
    MenuFilesStage::TearDown();
  }
  // What the program was started as: the path and the command tail.
  std::pair<std::string, std::string> started() const {
    // Anything but exactly one run gives a marker naming the count, so a mismatch shows how many
    // starts there were.
    if (runner.runs.size() != 1) return {"<" + std::to_string(runner.runs.size()) + " runs>", ""};
    return {runner.runs[0].program, runner.runs[0].tail};
  }

  SavedEnvironment environment;
  FakeProgramRunner runner;
};

// Codes work in either case, for example *f and *F. Codes with nothing to give, such as *A and *D,
// expand to nothing. *C gives COMSPEC. An unknown code like *X stays as written, and in "**N" the
// first "*" starts no code, so the result is "*2".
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

// Without the host files, the codes for the caller's names and record stay literal, while *N,
// which comes from the session, still expands.
TEST_F(External, WithoutTheHostFilesTheCallersCodesStay) {
  host.hostFilesLoaded = false;
  EXPECT_EQ(expandMetacharacters("*f *L"), "*f *L");
  EXPECT_EQ(expandMetacharacters("*F *N *R"), "*F 2 *R");
}

// Expanded values are not scanned again. Two copies of a 201-character first name make 402
// characters, and the result is cut to 255.
TEST_F(External, AValueHoldingACodeIsNotExpandedAgain) {
  host.userFirstName = "*F";
  host.userLastName = "*N*F";
  EXPECT_EQ(expandMetacharacters("*F *L *N"), "*F *N*F 2");
  host.userFirstName = Str(std::string(200, '*') + "F");
  EXPECT_EQ(expandMetacharacters("*F*F").length(), 255);  // kept to 255 characters, and ends
}

// A line that a shell will read gets each caller value as a quoted environment reference, not as
// its text. In double quotes the reference goes in bare. In single quotes the quote is closed, the
// reference added, and the quote reopened. A backslash before a code is dropped outside quotes and
// doubled inside double quotes, so it cannot escape the "$".
TEST_F(External, CallersCodesBecomeReferencesWhenTheLineGoesThroughAShell) {
  host.userFirstName = "O'BRIEN";
  host.userLastName = "x; rm -rf ~";
  host.fileAreaText2 = "$(reboot)";
  struct Case {
    const char* line;
    const char* expanded;
  } cases[] = {
      {"DOOR.BAT *F *L *N", "DOOR.BAT \"${ZYN_FIRST}\" \"${ZYN_LAST}\" 2"},
      {"probe.sh \"*F\" '*l' \"a *0 b\"", "probe.sh \"${ZYN_FIRST}\" ''\"${ZYN_LAST}\"'' \"a ${ZYN_AREA} b\""},
      {"p.sh \"it's *F\" 'say \"*L\"'", "p.sh \"it's ${ZYN_FIRST}\" 'say \"'\"${ZYN_LAST}\"'\"'"},
      {"p.sh \\\"*F \\'*L", "p.sh \\\"\"${ZYN_FIRST}\" \\'\"${ZYN_LAST}\""},  // escaped quotes open nothing
      {"p.sh x\\*F \"y\\*L\"", "p.sh x\"${ZYN_FIRST}\" \"y\\\\${ZYN_LAST}\""},   // a backslash before a code
      {"GAME.EXE *F *L", "GAME.EXE O'BRIEN x; rm -rf ~"},  // run directly: the values themselves
  };
  for (const Case& c : cases) EXPECT_EQ(expandCommandLine(c.line), c.expanded) << c.line;
  // The referenced variables hold the raw values, including text that a shell would otherwise run.
  EXPECT_EQ(getenv("ZYN_FIRST"), std::string("O'BRIEN"));
  EXPECT_EQ(getenv("ZYN_LAST"), std::string("x; rm -rf ~"));
  EXPECT_EQ(getenv("ZYN_AREA"), std::string("$(reboot)"));
  // A symlink named sh makes a program run directly look like a shell, so the line is quoted only
  // when given "/c", in any case.
  std::filesystem::create_directory("x.exe.d");
  std::filesystem::create_symlink("/bin/sh", "x.exe.d/sh");
  // Run directly, but a shell given its command: it reads the line as the interpreter would.
  EXPECT_EQ(expandCommandLine("x.exe.d/sh /c echo *F"), "x.exe.d/sh /c echo \"${ZYN_FIRST}\"");
  EXPECT_EQ(expandCommandLine("x.exe.d/sh -c echo *F"), "x.exe.d/sh -c echo O'BRIEN");  // only "/C" gives -c
  // COMSPEC without a path is looked up in PATH, and "SH" still counts as a POSIX shell.
  setenv("COMSPEC", "SH", 1);  // found in PATH as sh
  EXPECT_EQ(expandCommandLine("DOOR.BAT *F"), "DOOR.BAT \"${ZYN_FIRST}\"");
  setenv("COMSPEC", "/usr/bin/python3", 1);  // no POSIX shell: it splits the tail at blanks, nothing more
  EXPECT_EQ(expandCommandLine("DOOR.BAT *F"), "DOOR.BAT O'BRIEN");
}

// .BAT lines run through COMSPEC with "/C " in front. .EXE and .COM run directly, with the tail
// after the first blank kept as written, inner spaces included. Tails are cut at 127 characters:
// "/C DOOR.BAT " is 12 characters, leaving 115 of the 200 "a"s, and "/C " plus 124 "b"s is also
// 127.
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
      {std::string(124, 'b') + " x", "/bin/sh", "/C " + std::string(124, 'b')},
  };
  for (const Case& c : cases) {
    runner.runs.clear();
    EXPECT_EQ(launchProgram(c.line), 0) << c.line;
    EXPECT_EQ(started(), std::make_pair(c.program, c.tail)) << c.line;
  }
  runner.runs.clear();
  // A program name that does not fit whole would name another program: nothing runs.
  for (const std::string& line : {std::string(125, 'b'), std::string(300, 'b'), std::string(82, 'c') + ".EXE"})
    EXPECT_EQ(launchProgram(line), 0x0303) << line;
  EXPECT_TRUE(runner.runs.empty());
}

// An empty line asks for the bare interpreter. Without a sysop connection it is refused; with one
// attached through a socket pair, the shell starts with an empty tail.
TEST_F(External, TheBareInterpreterIsTheSysopsAndIsRefusedWithNoSysopThere) {
  EXPECT_EQ(launchProgram(""), kNoSysopSeat);
  EXPECT_TRUE(runner.runs.empty());
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ASSERT_TRUE(attachSysopSocketClient(pair[0]));
  ProgramSeat seat = ProgramSeat::kCaller;
  // The seat is read while the program runs, since it is reset once the run ends.
  runner.whileRunning = [&seat](const ProgramStart&) { seat = programSeat(); };
  EXPECT_EQ(launchProgram("  "), 0);
  EXPECT_EQ(started(), std::make_pair(std::string("/bin/sh"), std::string("")));
  EXPECT_EQ(seat, ProgramSeat::kSysop);
  EXPECT_EQ(programSeat(), ProgramSeat::kCaller);  // the next start is the caller's again
  closeSysopSocket();
  close(pair[1]);
}

// An unset COMSPEC falls back to /bin/sh, but an empty one is taken as set and leaves no
// interpreter to start.
TEST_F(External, ComspecUnsetIsTheShellAndComspecEmptyRunsNothing) {
  unsetenv("COMSPEC");
  EXPECT_EQ(launchProgram("DOOR.BAT"), 0);
  EXPECT_EQ(started(), std::make_pair(std::string("/bin/sh"), std::string("/C DOOR.BAT ")));
  runner.runs.clear();
  setenv("COMSPEC", "", 1);
  EXPECT_EQ(launchProgram("DOOR.BAT"), 0x0302);
  EXPECT_TRUE(runner.runs.empty());
}

// An empty TEMP is passed over for TMP. Each case checks that exactly one hidden swap file exists
// in the chosen directory during the run and none afterwards.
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
  // These disk faults leave no room for the swap file, so launchProgram returns -1 before the
  // runner is reached.
  setDiskFaultsForTests(DiskFaults{0, -1});
  EXPECT_EQ(launchProgram("GAME.EXE"), -1);
  EXPECT_TRUE(runner.runs.empty());
}

// The real POSIX runner and shell check that quoting keeps command substitution, backticks and ";"
// in names as plain text. echo prints them, and no marker file is created.
TEST_F(External, ACallerNamedLikeACommandRunsNothingThroughTheRealShell) {
  setProgramRunner(&posixProgramRunner());
  host.userFirstName = "$(touch INJECTED1)";
  host.userLastName = "x; touch INJECTED2 `touch INJECTED3`";
  EXPECT_EQ(launchProgram(expandCommandLine("echo *F *L >said.txt")), 0);
  EXPECT_EQ(fileText("said.txt"), "$(touch INJECTED1) x; touch INJECTED2 `touch INJECTED3`\n");
  for (const char* name : {"INJECTED1", "INJECTED2", "INJECTED3"}) EXPECT_FALSE(std::filesystem::exists(name));
}

// Programs run for real: /bin/sh, and scripts that record how they were started.
class ExternalRun : public External {
 protected:
  // An empty zyn.log is created and made the log file, so logged() sees only lines from this test,
  // and the status banner is reset at both ends so no earlier message shows.
  void SetUp() override {
    External::SetUp();
    setProgramRunner(&posixProgramRunner());
    std::ofstream("zyn.log").flush();
    host.config->setLogFileName(Str(workDir + "/zyn.log"));
    resetStatusBanner();
  }
  void TearDown() override {
    resetStatusBanner();
    External::TearDown();
  }
  // A script that appends its name and its arguments, each in brackets, to record.txt.
  void recorder(const std::string& path, mode_t mode = 0755) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\nprintf '%s' \"${0##*/}\" >>" << workDir
                        << "/record.txt\nfor a; do printf ' [%s]' \"$a\" >>" << workDir
                        << "/record.txt; done\necho >>" << workDir << "/record.txt\n";
    chmod(path.c_str(), mode);
  }
  // What ran since the last call, and the log lines written since.
  std::string ran() {
    // The record file is removed after reading, so the next call sees only later runs, and an
    // empty result means nothing ran.
    std::string text = fileText("record.txt");
    std::filesystem::remove("record.txt");
    return text;
  }
  std::string logged() {
    std::string text = fileText("zyn.log");
    std::ofstream("zyn.log", std::ios::trunc).flush();
    // The text is returned from the "ZYN-menu  : " marker on, which drops the prefix that goes
    // before it in each line.
    size_t at = text.find("ZYN-menu  : ");
    return at == std::string::npos ? text : text.substr(at);
  }
  std::string statusRow() {
    std::string row;
    // Row 25 is read cell by cell over 80 columns and trailing blanks are trimmed, giving the
    // banner as the caller would see it.
    for (int c = 1; c <= 80; ++c) row += static_cast<char>(textScreen().cells[cellOffset(c, 25)]);
    return row.substr(0, row.find_last_not_of(' ') + 1);
  }
};

// Every hostile name is tried under every quoting form, and each must reach the script as exactly
// its own text. The 'x*F' form joins "x" before the first name and "y" after the last name. No
// MARK file may appear, and nothing is logged.
TEST_F(ExternalRun, HostileCallerNamesReachTheProgramAsTheirTextWhateverQuotesSurroundTheCodes) {
  recorder(workDir + "/rec.sh");
  const std::string names[] = {
      "$(touch MARK)", "`touch MARK`", "'; touch MARK; '", "\"; touch MARK; \"", "a & touch MARK &",
      "x\ntouch MARK", "'\"$(touch MARK)\"'", "\\\"; touch MARK #", "*F ${PATH} *L",
  };
  const char* lines[] = {"rec.sh *F *l", "rec.sh \"*F\" \"*L\"", "rec.sh '*F' '*L'", "rec.sh \"*F\" '*L'",
                         "rec.sh 'x*F' \"*Ly\""};
  for (const std::string& name : names) {
    for (const char* line : lines) {
      host.userFirstName = Str(name);
      host.userLastName = Str(name + "2");
      EXPECT_EQ(launchProgram(expandCommandLine(line)), 0) << line << " / " << name;
      std::string first = name, last = name + "2";
      if (std::string(line).find("'x*F'") != std::string::npos) first = "x" + name, last = name + "2y";
      EXPECT_EQ(ran(), "rec.sh [" + first + "] [" + last + "]\n") << line << " / " << name;
      EXPECT_FALSE(std::filesystem::exists("MARK")) << line << " / " << name;
    }
  }
  EXPECT_EQ(logged(), "");
}

TEST_F(ExternalRun, WhatKeepsAProgramFromRunningIsLoggedOnceAndNoted) {
  // The fake runner is put back so each case can script how the program ended instead of running
  // it.
  setProgramRunner(&runner);  // the program's end as scripted
  struct Case {
    const char* line;
    ProgramEnd end;
    DiskFaults faults;
    std::string logged;  // empty: it ran, nothing to say
  } cases[] = {
      {"GAME.EXE", {kDosErrFileNotFound, 0, 0, 0}, {}, "not found"},
      {"DOOR.BAT", {kDosErrFileNotFound, 0, 0, 0}, {}, "command interpreter not found"},
      {"DOOR.BAT 1", {kDosErrBadFormat, 0, 0, 0}, {}, "command interpreter not a program this host runs"},
      {"DOOR.BAT", {0, 0, 127, 0}, {}, "command not found, exit code 127"},
      {"DOOR.BAT", {0, 0, 126, 0}, {}, "command cannot run, exit code 126"},
      {"GAME.EXE", {0, 0, 127, 0}, {}, ""},  // run directly: 127 is the program's own exit code
      {"DOOR.BAT", {0, 0, 1, 0}, {}, ""},
      {"DOOR.BAT", {0, 2, 11, 0}, {}, ""},  // it ran, and crashed
      {"GAME.EXE", {}, {0, -1}, "no room to swap the shell out"},
      {"GAME.EXE", {}, {-1, 0x9000}, "swap failed writing the swap data"},
  };
  for (const Case& c : cases) {
    runner.next = c.end;
    setDiskFaultsForTests(c.faults);
    launchProgram(c.line);
    setDiskFaultsForTests(DiskFaults{});
    // The message names the program as the first word of the line, and the status row shows the
    // message cut to 80 columns.
    std::string program = NthWord(c.line, 1).str();
    if (c.logged.empty()) {
      EXPECT_EQ(logged(), "") << c.line;
    } else {
      std::string text = "program did not start (" + c.logged + "): " + program;
      EXPECT_EQ(logged(), "ZYN-menu  : " + text + "\r\n") << c.line;
      EXPECT_EQ(statusRow(), text.substr(0, 80)) << c.line;
    }
  }
}

TEST_F(ExternalRun, DosFormCommandLinesRunOrSayWhyNot) {
  // ZYN_DRIVE_D maps D: to a directory under the work directory. Names resolve in any case against
  // the files found, and PATH is searched, with the work directory's own path directory first.
  setenv("ZYN_DRIVE_D", (workDir + "/d").c_str(), 1);
  setenv("PATH", (workDir + "/path:/usr/bin:/bin").c_str(), 1);
  recorder(workDir + "/d/Doors/Door.bat");
  recorder(workDir + "/Local.Bat");
  recorder(workDir + "/bin/args.sh");
  recorder(workDir + "/d/RA/ZDOWN.BAT");
  recorder(workDir + "/ra/zup.bat");
  recorder(workDir + "/d/GAMES/PLAY.EXE");
  recorder(workDir + "/path/pathdoor.sh");
  recorder(workDir + "/d/Doors/PLAIN.BAT", 0644);
  recorder(workDir + "/d/GAMES/DATA.EXE", 0644);
  struct Case {
    std::string line;
    std::string ran;     // the program's record, or
    std::string logged;  // the log line
  } cases[] = {
      {"D:\\DOORS\\DOOR.BAT 2 19200", "Door.bat [2] [19200]\n", ""},
      {"d:\\doors\\door.bat x", "Door.bat [x]\n", ""},
      {"LOCAL.BAT a b", "Local.Bat [a] [b]\n", ""},  // the current directory, any case
      {"bin\\args.sh one", "args.sh [one]\n", ""},
      {"D:\\RA\\ZDOWN.BAT 1 19200", "ZDOWN.BAT [1] [19200]\n", ""},  // Alt-R with RA=D:\RA
      {workDir + "/ra\\ZUP.BAT 1 19200 a.zip b.zip", "zup.bat [1] [19200] [a.zip] [b.zip]\n", ""},  // Alt-U
      {"D:\\GAMES\\play.exe /p1", "PLAY.EXE [/p1]\n", ""},  // run directly
      {"PATHDOOR.SH z", "pathdoor.sh [z]\n", ""},              // PATH, any case
      {"MISSING.BAT", "", "program did not start (command not found, exit code 127): MISSING.BAT"},
      {"E:\\DOOR.BAT", "", "program did not start (command not found, exit code 127): E:\\DOOR.BAT"},
      {"D:\\DOORS\\PLAIN.BAT", "", "program did not start (command cannot run, exit code 126): D:\\DOORS\\PLAIN.BAT"},
      {"D:\\GAMES\\NOPE.EXE", "", "program did not start (not found): D:\\GAMES\\NOPE.EXE"},
      {"D:\\GAMES\\DATA.EXE", "", "program did not start (not executable): D:\\GAMES\\DATA.EXE"},
      {"C:\\pallotex.exe", "", "program did not start (drive not mapped): C:\\pallotex.exe"},
      {"D:\\" + std::string(120, 'L') + ".EXE", "", "program did not start (program path too long): D:\\" +
                                                         std::string(120, 'L') + ".EXE"},
  };
  for (const Case& c : cases) {
    launchProgram(expandCommandLine(Str(c.line)));
    EXPECT_EQ(ran(), c.ran) << c.line;
    std::string log = logged();
    if (c.logged.empty()) {
      EXPECT_EQ(log, "") << c.line;
    } else {
      EXPECT_EQ(log, "ZYN-menu  : " + c.logged + "\r\n") << c.line;
      EXPECT_EQ(statusRow(), c.logged.substr(0, 80)) << c.line;
    }
  }
  // The directory is padded to 71 characters, the work directory plus "/" plus enough "t"s to
  // reach 70 after the slash. Being over 64, it refuses the start with -1. This needs a work
  // directory shorter than 70 characters.
  std::string longDirectory = workDir + "/" + std::string(70 - workDir.size(), 't');
  std::filesystem::create_directory(longDirectory);
  setenv("TEMP", longDirectory.c_str(), 1);
  EXPECT_EQ(launchProgram("LOCAL.BAT"), -1);
  EXPECT_EQ(ran(), "");
  EXPECT_EQ(logged(), "ZYN-menu  : program did not start (swap directory TEMP or TMP over 64 characters): LOCAL.BAT\r\n");
}

// A session as the menu shell has it while a program runs: records loaded and on disk, a
// caller on the line, the activity file written.
class ExternalSession : public External {
 protected:
  void SetUp() override {
    External::SetUp();
    // The caller is on a fake line with local mode off, so the session behaves as on a real call
    // and line initialisation can be counted.
    useFakeLine(&line);
    session.localMode = false;
    consoleReset();
    SetTextWindow(1, 1, 80, 24);
    // EXITINFO.BBS on disk starts as the host's record, so what a program reads and changes during
    // its run can be checked against it.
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
    // The window is back to rows 1 to 24 after a run, while the program saw row 25 too.
    int x1, y1, x2, y2;
    consoleWindow(x1, y1, x2, y2);
    EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({1, 1, 80, 24}));
    EXPECT_FALSE(host.afterExternalProgram);
    // Activity is stamped at the current time, the directory is back home, and the activity file
    // holds the menu text again even if the program rewrote it.
    EXPECT_EQ(supervision.lastActivity, sessionSeconds());
    EXPECT_EQ(std::filesystem::current_path(), home);
    EXPECT_EQ(fileText(hostPath(activityFilePath(session.nodeNumber).view())), "ZYN-Menu :User browsing menu 'MAIN'\r\n");
    // The line is initialised once after each run, whatever happened to the program.
    EXPECT_EQ(line.initCalls, 1);
  }

  FakeLine line;
  std::filesystem::path home;
};

TEST_F(ExternalSession, TheProgramGetsACurrentRecordAndTheSessionTakesItsChangesBack) {
  // The clock counts in hundredths of a second, so 5 * 60 * 100 is five minutes, and the record
  // written for the program shows 55 - 5 = 50 minutes.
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
    std::ofstream(hostPath(activityFilePath(session.nodeNumber).view())) << "IN A DOOR\r\n";
    std::filesystem::current_path("doors");
    clock.advance(10 * 60 * 100);
  };
  runExternalProgram("DOOR.BAT *N *B");
  // The session takes the program's 70 minutes. The ten minutes spent in the door are not
  // deducted, since time counts from when the record was read back.
  EXPECT_EQ(host.exitInfo->minutesLeftField(), 70);
  EXPECT_EQ(minutesLeft(), 70);  // counted from the moment the record was read back
  expectRestored();
}

TEST_F(ExternalSession, AProgramThatFailsInAnyWayLeavesTheSessionAsAfterARun) {
  // Each end, whether it could not start, crashed, was stopped or returned 255, must leave the
  // session restored. The 300-character tail is cut and still runs.
  const ProgramEnd ends[] = {
      {kDosErrFileNotFound, 0, 0, 0},  // cannot start
      {0, 2, 11, 0},                    // crashed
      {0, 1, 2, 0},                     // Ctrl-C
      {0, 0, 255, 0},
  };
  for (const ProgramEnd& end : ends) {
    line.initCalls = 0;
    runner.next = end;
    runExternalProgram(Str("DOOR.BAT " + std::string(300, 'x')));
    expectRestored();
  }
  // An empty COMSPEC and a line with no room for the swap file start nothing, so only the four
  // scripted ends reach the runner, yet the session is restored each time.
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
  // The swap file is kept in the work directory, outside "doors", so removing the program's
  // starting directory during the run leaves only the return to it failing, which ends with exit
  // code 3.
  setenv("TEMP", workDir.c_str(), 1);
  std::filesystem::current_path("doors");
  runner.whileRunning = [&](const ProgramStart&) {
    std::filesystem::current_path(home);
    std::filesystem::remove_all("doors");
  };
  EXPECT_EQ(exitCodeOf([] { runExternalProgram("GAME.EXE"); }), 3);
}

TEST_F(ExternalSession, TheInstallFunctionSetsTheHooks) {
  // The hooks are cleared before installing, so the checks show what installExternalPrograms
  // itself sets.
  sessionHooks() = SessionHooks{};
  sessionHooks().expandLogFileName = nullptr;
  installExternalPrograms();
  // The fake runner is set again after installing, so the run below is recorded by it.
  setProgramRunner(&runner);
  EXPECT_EQ(sessionHooks().runExternalProgram, &runExternalProgram);
  EXPECT_EQ(sessionHooks().expandLogFileName, &expandMetacharacters);
  EXPECT_NE(dosCurrentPsp(), 0);
  runExternalProgram("GAME.EXE");  // the machine it started runs the program
  EXPECT_EQ(runner.runs.size(), 1u);
  // The log file name hook is cleared again, so later tests do not expand log names through this
  // file's expansion.
  sessionHooks().expandLogFileName = nullptr;
}

}  // namespace
