#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dosmemory.h"
#include "platform/exec.h"
#include "platform/fake/fake_line.h"

using namespace platform;

namespace {

TEST(ProgramArguments, APosixShellGetsTheTailAfterSlashCAsOneCommand) {
  struct Case {
    const char* program;
    const char* tail;
    std::vector<std::string> arguments;
  } cases[] = {
      {"/bin/sh", "/C DOOR.BAT 2 19200", {"/bin/sh", "-c", "DOOR.BAT 2 19200"}},
      {"/usr/bin/bash", "/c ./door 'a b'", {"/usr/bin/bash", "-c", "./door 'a b'"}},
      {"/bin/sh", "", {"/bin/sh"}},
      {"/bin/sh", "/K x", {"/bin/sh", "/K", "x"}},
      {"/srv/doors/game", "  /N2   DATA.DAT ", {"/srv/doors/game", "/N2", "DATA.DAT"}},
      {"/usr/bin/python3", "/C x", {"/usr/bin/python3", "/C", "x"}},  // not a shell
      {"/srv/sh.d/game", "/C x", {"/srv/sh.d/game", "/C", "x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(programArguments(c.program, c.tail), c.arguments) << c.program << c.tail;
}

TEST(CommandInterpreter, IsComspecOrTheShellWhenComspecIsNotSet) {
  const char* saved = std::getenv("COMSPEC");
  std::string keep = saved ? saved : "";
  unsetenv("COMSPEC");
  EXPECT_EQ(commandInterpreter(), "/bin/sh");
  setenv("COMSPEC", "/bin/bash", 1);
  EXPECT_EQ(commandInterpreter(), "/bin/bash");
  setenv("COMSPEC", "", 1);
  EXPECT_EQ(commandInterpreter(), "");  // set but empty: no interpreter
  if (saved) setenv("COMSPEC", keep.c_str(), 1);
  else unsetenv("COMSPEC");
}

// A line whose connection is one end of a socket pair; the test holds the other end.
class SocketLine : public FakeLine {
 public:
  int fd = -1;
  int programFd() const override { return fd; }
};

class PosixRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // the crash cases leave no core file
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    line.fd = pair[0];
    setLine(&line);
    char pattern[] = "/tmp/zyn-exec-XXXXXX";
    directory = mkdtemp(pattern);
  }
  void TearDown() override {
    setLine(nullptr);
    close(pair[0]);
    close(pair[1]);
    std::string command = "rm -rf " + directory;
    if (std::system(command.c_str()) != 0) ADD_FAILURE();
  }
  ProgramEnd run(const std::string& program, const std::string& tail) {
    ProgramStart start;
    start.program = program;
    start.tail = tail;
    return posixProgramRunner().run(start);
  }
  ProgramEnd shell(const std::string& command) { return run("/bin/sh", "/C " + command); }
  std::string readCaller() {
    std::string got;
    char buffer[256];
    fcntl(pair[1], F_SETFL, O_NONBLOCK);
    ssize_t n;
    while ((n = read(pair[1], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
    return got;
  }
  std::string file(const std::string& name, const std::string& contents, mode_t mode) {
    std::string path = directory + "/" + name;
    std::ofstream(path) << contents;
    chmod(path.c_str(), mode);
    return path;
  }

  int pair[2];
  SocketLine line;
  std::string directory;
};

TEST_F(PosixRunner, TheProgramsEndBecomesTerminationTypeAndCode) {
  struct Case {
    const char* command;
    uint8_t type;
    uint8_t code;
  } cases[] = {
      {"exit 0", 0, 0},
      {"exit 7", 0, 7},
      {"exit 300", 0, 44},              // the low byte, as DOS keeps it
      {"kill -INT $$", 1, SIGINT},      // Ctrl-C
      {"kill -SEGV $$", 2, SIGSEGV},    // a crash
      {"kill -KILL $$", 2, SIGKILL},    // killed from outside
  };
  for (const Case& c : cases) {
    ProgramEnd end = shell(c.command);
    EXPECT_EQ(end.dosError, 0) << c.command;
    EXPECT_EQ(end.terminationType, c.type) << c.command;
    EXPECT_EQ(end.exitCode, c.code) << c.command;
  }
}

TEST_F(PosixRunner, AProgramThatCannotStartGivesTheDosError) {
  std::string notExecutable = file("door.sh", "#!/bin/sh\nexit 0\n", 0644);
  std::string garbage = file("door.exe", std::string("MZ\x90\0\x03\0\0\0", 8), 0755);
  struct Case {
    std::string program;
    int error;
  } cases[] = {
      {directory + "/missing", 0x02},
      {"/etc/passwd/x", 0x03},
      {notExecutable, 0x05},
      {garbage, 0x0B},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.program, "").dosError, c.error) << c.program;
}

TEST_F(PosixRunner, TheProgramTalksToTheCallerOnTheConnection) {
  ASSERT_EQ(write(pair[1], "JOHN\n", 5), 5);
  std::string command = "read name; echo \"hello $name\"; echo direct >&" + std::to_string(pair[0]);
  ProgramEnd end = shell(command);
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(readCaller(), "hello JOHN\ndirect\n");
  EXPECT_EQ(line.events, (std::vector<std::string>{"suspend", "resume"}));
}

TEST_F(PosixRunner, WhatTheCallerTypedStaysForTheShellWhenTheProgramNeverReads) {
  ASSERT_EQ(write(pair[1], "xyz", 3), 3);
  EXPECT_EQ(shell("true").exitCode, 0);
  char buffer[8];
  fcntl(pair[0], F_SETFL, O_NONBLOCK);
  EXPECT_EQ(read(pair[0], buffer, sizeof buffer), 3);
}

TEST_F(PosixRunner, TheProgramKeepsNoOtherDescriptorOfTheShell) {
  int other[2];
  ASSERT_EQ(pipe(other), 0);  // not close-on-exec
  std::string command = "[ -e /proc/self/fd/" + std::to_string(other[0]) + " ] && exit 1; exit 0";
  EXPECT_EQ(shell(command).exitCode, 0);
  close(other[0]);
  close(other[1]);
}

TEST_F(PosixRunner, CtrlCForTheProgramDoesNotEndTheShell) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  ProgramEnd end = shell("kill -INT $PPID; exit 3");
  EXPECT_EQ(end.exitCode, 3);
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(PosixRunner, AProgramMadeNonBlockingOrBlockingLeavesTheLineAsItWas) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3 to change the descriptor";
  int flags = fcntl(pair[0], F_GETFL);
  fcntl(pair[0], F_SETFL, flags | O_NONBLOCK);
  // The line's descriptor is the program's standard input; it makes it blocking again.
  EXPECT_EQ(shell("/usr/bin/python3 -c 'import os; os.set_blocking(0, True)'").exitCode, 0);
  EXPECT_TRUE(fcntl(pair[0], F_GETFL) & O_NONBLOCK);
}

TEST_F(PosixRunner, TheCommandAfterSlashCIsFoundAsDosFoundIt) {
  std::string old = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  file("Door.Bat", "#!/bin/sh\n", 0755);
  file("echo", "#!/bin/sh\n", 0644);
  file("Local.Exe", "#!/bin/sh\n", 0755);
  struct Case {
    const char* command;
    std::string after;
  } cases[] = {
      {"DOOR.BAT 2 'a b'", "'./Door.Bat' 2 'a b'"},
      {"  door.bat", "  './Door.Bat'"},
      {"local.exe x", "'./Local.Exe' x"},     // the current directory before PATH
      {"echo hi", "echo hi"},                   // the shell's own word, as an internal command
      {"cat x", "cat x"},                        // PATH holds it under this name: the shell finds it
      {"cd /tmp && x", "cd /tmp && x"},           // found nowhere: a builtin, or the shell's 127
      {"VAR=1 DOOR.BAT", "VAR=1 DOOR.BAT"},       // shell syntax is the sysop's
      {"$(DOOR.BAT)", "$(DOOR.BAT)"},
      {"\"DOOR.BAT\"", "\"DOOR.BAT\""},
  };
  for (const Case& c : cases) {
    HostCommand command = hostCommand("/bin/sh", std::string("/C ") + c.command);
    EXPECT_EQ(command.argv, (std::vector<std::string>{"/bin/sh", "-c", c.after})) << c.command;
  }
  EXPECT_EQ(hostCommand("/bin/sh", "DOOR.BAT").argv, (std::vector<std::string>{"/bin/sh", "DOOR.BAT"}));
  HostCommand bare = hostCommand("sh", "");  // COMSPEC without a directory: found in PATH
  EXPECT_EQ(bare.dosError, 0);
  EXPECT_TRUE(bare.path == "/usr/bin/sh" || bare.path == "/bin/sh") << bare.path;
  HostCommand missing = hostCommand("GAME.EXE", "");
  EXPECT_EQ(missing.dosError, 2);
  EXPECT_EQ(missing.problem, "not found");
  EXPECT_EQ(hostCommand("ECHO", "").problem, "not executable");
  std::filesystem::current_path(old);
}

TEST(DosExec, AnEmptyProgramPathRunsNothing) {
  dosMachineBoot(DosMachineSetup{});
  setProgramRunner(&posixProgramRunner());
  uint16_t block[7] = {0, 0x40, 0xB000, 0x60, 0xB000, 0x70, 0xB000};
  copyToMachine(0xB000, 0x80, block, sizeof block);
  pokeByte(0xB000, 0, 0);
  EXPECT_EQ(dosExec(0xB000, 0, 0xB000, 0x80), 0x02);
  setProgramRunner(nullptr);
}

}  // namespace
