/*
 * Tests how DOS program execution maps onto the POSIX host. It covers how a tail becomes argv and
 * how COMSPEC picks the interpreter. It checks how the POSIX runner reports an exit, a signal or a
 * start failure as a DOS termination type, exit code and error. It also checks how a door is
 * attached to the caller. The PosixRunner fixture gives the runner a line backed by one end of a
 * socket pair, records what is mirrored to the local screen, and works in a scratch directory that
 * it removes afterwards. By default the door talks through a terminal of its own relayed to the
 * line; DirectDoor switches to handing the door the connection itself.
 */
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
#include "platform/keyboard.h"
#include "platform/keydecode.h"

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
  // "/C" after a shell path, in either case, becomes "-c" with the rest of the tail as one
  // argument. In every other case the tail is split on whitespace: "/K", a program that is not a
  // shell, or a path with "sh" only in a directory name. An empty tail gives just the program.
  for (const Case& c : cases) EXPECT_EQ(programArguments(c.program, c.tail), c.arguments) << c.program << c.tail;
}

TEST(CommandInterpreter, IsComspecOrTheShellWhenComspecIsNotSet) {
  // The value is copied into keep because the pointer getenv returns may not survive the setenv
  // calls below; the original is put back at the end.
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
  // The descriptor the runner uses for the caller's connection; SetUp sets it to pair[0].
  int fd = -1;
  int programFd() const override { return fd; }
};

// Collects what the runner passes to setProgramOutputMirror, to compare with what reached the
// line.
std::string mirrored;
void mirror(const uint8_t* bytes, int count) { mirrored.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count)); }

class PosixRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    mirrored.clear();
    setProgramOutputMirror(mirror);
    keyboardReset();
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // the crash cases leave no core file
    // Close-on-exec keeps both ends from being inherited by programs through an ordinary exec.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    line.fd = pair[0];
    setLine(&line);
    char pattern[] = "/tmp/zyn-exec-XXXXXX";
    // mkdtemp fills in the X's of pattern in place; the result is copied into directory before
    // pattern goes out of scope.
    directory = mkdtemp(pattern);
  }
  void TearDown() override {
    setProgramOutputMirror(nullptr);
    setLine(nullptr);
    close(pair[0]);
    close(pair[1]);
    // The scratch directory is removed through the shell; a failure marks the test failed but lets
    // teardown finish.
    std::string command = "rm -rf " + directory;
    if (std::system(command.c_str()) != 0) ADD_FAILURE();
  }
  ProgramEnd run(const std::string& program, const std::string& tail) {
    ProgramStart start;
    start.program = program;
    start.tail = tail;
    // Calls the POSIX runner directly, with no emulated machine or dosExec involved.
    return posixProgramRunner().run(start);
  }
  // Builds a "/C" tail so the runner hands the command to /bin/sh -c.
  ProgramEnd shell(const std::string& command) { return run("/bin/sh", "/C " + command); }
  std::string readCaller() {
    std::string got;
    char buffer[256];
    // Non-blocking, so the loop ends as soon as nothing more is waiting; it returns only what has
    // already arrived.
    fcntl(pair[1], F_SETFL, O_NONBLOCK);
    ssize_t n;
    while ((n = read(pair[1], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
    return got;
  }
  std::string file(const std::string& name, const std::string& contents, mode_t mode) {
    std::string path = directory + "/" + name;
    // The temporary ofstream is flushed and closed at the end of the statement, before chmod runs.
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
  // Type 0 is a normal exit with the low byte of the status: 300 is 256 + 44, giving 44. Type 1 is
  // SIGINT and type 2 any other signal, with the signal number as the code. dosError stays 0
  // because each program did start.
  for (const Case& c : cases) {
    ProgramEnd end = shell(c.command);
    EXPECT_EQ(end.dosError, 0) << c.command;
    EXPECT_EQ(end.terminationType, c.type) << c.command;
    EXPECT_EQ(end.exitCode, c.code) << c.command;
  }
}

TEST_F(PosixRunner, AProgramThatCannotStartGivesTheDosError) {
  // Mode 0644 gives no execute permission; door.exe is executable, but its contents cannot be run.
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
  // The missing file gives 0x02, a path through a regular file 0x03, the file without execute
  // permission 0x05, and the unrunnable file 0x0B.
  for (const Case& c : cases) EXPECT_EQ(run(c.program, "").dosError, c.error) << c.program;
}

TEST_F(PosixRunner, ADoorTalksToTheCallerThroughATerminalOfItsOwn) {
  // Enter arrives as CR alone, as telnet and modem callers send it: the door's terminal ends
  // the line, echoes it, and the door's answer gets the terminal's CR LF.
  line.type("JOHN\r");
  // The command exits 9 unless both stdin and stdout are terminals, so exit code 0 proves the door
  // got a terminal.
  ProgramEnd end = shell("[ -t 0 ] && [ -t 1 ] || exit 9; read name; echo \"hello $name\"");
  EXPECT_EQ(end.exitCode, 0);
  // The first "JOHN\r\n" is the terminal echoing the typed line. The second line's CR LF is the
  // terminal's output processing turning echo's LF into CR LF.
  EXPECT_EQ(line.output, "JOHN\r\nhello JOHN\r\n");
  EXPECT_EQ(mirrored, line.output);  // the sysop's screen gets the same bytes
  // readCaller reads the test's end of the socket; it stays empty because all output went through
  // the line object.
  EXPECT_EQ(readCaller(), "");       // nothing went around the relay onto the connection
}

TEST_F(PosixRunner, ARawModeDoorGetsEveryKeyAndBackspaceErasesInALineReadingOne) {
  // Both BS and DEL erase in the line-reading case, so "ab" is wiped and the word read is "cd".
  line.type("ab\b\x7f" "cd\r");
  EXPECT_EQ(shell("read word; echo \"[$word]\"").exitCode, 0);
  EXPECT_NE(line.output.find("[cd]"), std::string::npos) << line.output;
  line.output.clear();
  line.type("xyz");
  // In raw mode without echo, dd takes exactly three bytes as they arrive, with no line end
  // needed; stty sane restores the terminal before the echo.
  std::string command = "stty raw -echo; k=$(dd bs=1 count=3 2>/dev/null); stty sane; echo \"<$k>\"";
  EXPECT_EQ(shell(command).exitCode, 0);
  EXPECT_NE(line.output.find("<xyz>"), std::string::npos) << line.output;
}

TEST_F(PosixRunner, TheSysopsKeysReachTheDoorAsTheCallersDo) {
  keyboardReset();
  // These keys come from the local keyboard, not the line. The up arrow, character 0 with scan
  // kScanUp, must reach the door as the escape sequence ESC [ A.
  for (uint8_t c : std::string("OK\r")) keyboardPush(keyForCharacter(c));
  keyboardPush(KeyPair{0, kScanUp});
  keyboardPush(keyForCharacter('\r'));
  // od -c shows ESC as 033, so the expected text is "O K", the separator, and then the arrow's
  // three bytes.
  ProgramEnd end = shell("read a; read b; printf '%s|%s' \"$a\" \"$b\" | od -An -c | tr -s ' '");
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_NE(line.output.find("O K | 033 [ A"), std::string::npos) << line.output;
}

TEST_F(PosixRunner, CtrlCTypedToADoorEndsTheDoorAndNotTheShell) {
  // The terminal turns the typed byte into SIGINT for the door, reported as type 1 with code
  // SIGINT; the test process itself keeps running.
  line.type("\x03");
  ProgramEnd end = shell("sleep 5");
  EXPECT_EQ(end.terminationType, 1);
  EXPECT_EQ(end.exitCode, SIGINT);
}

TEST_F(PosixRunner, WhatADoorLeavesRunningEndsWithIt) {
  std::string pidFile = directory + "/left";
  // The background sleep would outlive its shell unless the runner ends it; its pid is written to
  // a file to check afterwards.
  ProgramEnd end = shell("sleep 30 & echo $! > " + pidFile + "; exit 0");
  EXPECT_EQ(end.exitCode, 0);
  std::ifstream in(pidFile);
  int pid = 0;
  in >> pid;
  ASSERT_GT(pid, 0);
  // kill with signal 0 only tests whether the process exists; a non-zero result means it is gone.
  EXPECT_NE(kill(pid, 0), 0) << "the door's child still runs";
}

TEST_F(PosixRunner, ACallerWhoLeavesEndsTheDoor) {
  line.typeLater({"", "", ""});
  // With carrier off the caller counts as gone. The endless loop can only end by the runner's
  // SIGHUP, which is reported as type 2.
  line.carrierOn = false;
  ProgramEnd end = shell("while :; do sleep 1; done");
  EXPECT_EQ(end.terminationType, 2);
  EXPECT_EQ(end.exitCode, SIGHUP);
}

TEST_F(PosixRunner, DoorsThatMisbehaveNeitherHangTheNodeNorLoseItsOutput) {
  struct Case {
    const char* door;
    size_t callerTypes;  // bytes the caller floods the door with
    uint8_t type, code;
    size_t outputAtLeast;
  } cases[] = {
      {"sleep 0.3", 200000, 0, 0, 0},                                  // never reads
      {"head -c 300000 /dev/zero | tr '\\0' x", 0, 0, 0, 300000},     // floods its output
      {"exec >&- 2>&-; sleep 0.3; exit 3", 0, 0, 3, 0},                // closes its output early
      {"stty raw -echo; kill -KILL $$", 0, 2, SIGKILL, 0},             // changes modes and dies
  };
  // Each run must end with its expected status instead of hanging. outputAtLeast checks that none
  // of a flooding door's output was dropped. purgeInput discards whatever input an unread flood
  // left behind, so it cannot reach the next case.
  for (const Case& c : cases) {
    line.output.clear();
    line.type(std::string(c.callerTypes, 'k'));
    ProgramEnd end = shell(c.door);
    EXPECT_EQ(end.terminationType, c.type) << c.door;
    EXPECT_EQ(end.exitCode, c.code) << c.door;
    EXPECT_GE(line.output.size(), c.outputAtLeast) << c.door;
    line.purgeInput();
  }
}

TEST_F(PosixRunner, TheProgramKeepsNoOtherDescriptorOfTheShell) {
  int other[2];
  // This pipe would normally be inherited across exec. The door must see neither it nor pair[0],
  // so the runner has to close such descriptors itself.
  ASSERT_EQ(pipe(other), 0);  // not close-on-exec
  // /proc/self/fd/N exists only while descriptor N is open in the shell, so exit 1 means one of
  // them reached the door.
  std::string command = "for fd in " + std::to_string(other[0]) + " " + std::to_string(pair[0]) +
                        "; do [ -e /proc/self/fd/$fd ] && exit 1; done; exit 0";
  EXPECT_EQ(shell(command).exitCode, 0);
  close(other[0]);
  close(other[1]);
}

// ZYN_DOOR_LINE=direct: the door gets the connection itself, blocking, and the line is put
// back as it was.
class DirectDoor : public PosixRunner {
 protected:
  void SetUp() override {
    PosixRunner::SetUp();
    // The variable is set after the base SetUp and cleared before the base TearDown, so the line
    // and socket exist for as long as it is set.
    setenv("ZYN_DOOR_LINE", "direct", 1);
  }
  void TearDown() override {
    unsetenv("ZYN_DOOR_LINE");
    PosixRunner::TearDown();
  }
};

TEST_F(DirectDoor, TheDoorTalksToTheCallerOnTheConnection) {
  // The caller's input is written before the door starts, so read finds it at once.
  ASSERT_EQ(write(pair[1], "JOHN\n", 5), 5);
  int flags = fcntl(pair[0], F_GETFL);
  // The connection is made non-blocking beforehand. This shows the door still gets it blocking,
  // and that the flag is restored afterwards.
  fcntl(pair[0], F_SETFL, flags | O_NONBLOCK);
  std::string command = "read name; echo \"hello $name\"";
  ProgramEnd end = shell(command);
  EXPECT_EQ(end.exitCode, 0);  // a read on a non-blocking descriptor would have failed at once
  EXPECT_EQ(readCaller(), "hello JOHN\n");
  // The runner suspends the line before the door takes the connection and resumes it after, once
  // each.
  EXPECT_EQ(line.events, (std::vector<std::string>{"suspend", "resume"}));
  EXPECT_TRUE(fcntl(pair[0], F_GETFL) & O_NONBLOCK);
}

TEST_F(DirectDoor, AProgramMadeNonBlockingOrBlockingLeavesTheLineAsItWas) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3 to change the descriptor";
  int flags = fcntl(pair[0], F_GETFL);
  // Here the line starts out blocking and the door makes its descriptor non-blocking. File status
  // flags are shared by all descriptors for the same open file, so the check passes only if the
  // runner restores the flag.
  fcntl(pair[0], F_SETFL, flags & ~O_NONBLOCK);
  EXPECT_EQ(shell("/usr/bin/python3 -c 'import os; os.set_blocking(0, False)'").exitCode, 0);
  EXPECT_FALSE(fcntl(pair[0], F_GETFL) & O_NONBLOCK);
}

TEST_F(PosixRunner, TheCommandAfterSlashCIsFoundAsDosFoundIt) {
  std::string old = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  // Mixed-case host files; "echo" lacks execute permission, so as a command it stays the shell's
  // own word.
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
  // hostCommand rewrites only a plain first word that it finds as an executable file, matched
  // case-insensitively in the current directory. That word is quoted and prefixed with "./",
  // keeping the leading spaces and the rest of the line; anything else is left to the shell.
  for (const Case& c : cases) {
    HostCommand command = hostCommand("/bin/sh", std::string("/C ") + c.command);
    EXPECT_EQ(command.argv, (std::vector<std::string>{"/bin/sh", "-c", c.after})) << c.command;
  }
  // Without "/C" the tail is passed as one argument and is not rewritten.
  EXPECT_EQ(hostCommand("/bin/sh", "DOOR.BAT").argv, (std::vector<std::string>{"/bin/sh", "DOOR.BAT"}));
  HostCommand bare = hostCommand("sh", "");  // COMSPEC without a directory: found in PATH
  EXPECT_EQ(bare.dosError, 0);
  EXPECT_TRUE(bare.path == "/usr/bin/sh" || bare.path == "/bin/sh") << bare.path;
  // GAME.EXE exists neither in the current directory nor in PATH, so the result carries dosError 2
  // and the problem text.
  HostCommand missing = hostCommand("GAME.EXE", "");
  EXPECT_EQ(missing.dosError, 2);
  EXPECT_EQ(missing.problem, "not found");
  // ECHO matches the non-executable "echo" file in the current directory, so the problem is "not
  // executable" rather than "not found".
  EXPECT_EQ(hostCommand("ECHO", "").problem, "not executable");
  std::filesystem::current_path(old);
}

TEST(DosExec, AnEmptyProgramPathRunsNothing) {
  // A default boot with the real POSIX runner installed in place of a fake.
  dosMachineBoot(DosMachineSetup{});
  setProgramRunner(&posixProgramRunner());
  uint16_t block[7] = {0, 0x40, 0xB000, 0x60, 0xB000, 0x70, 0xB000};
  copyToMachine(0xB000, 0x80, block, sizeof block);
  // A NUL as the first byte makes the program path empty; dosExec returns 0x02 and starts nothing.
  pokeByte(0xB000, 0, 0);
  EXPECT_EQ(dosExec(0xB000, 0, 0xB000, 0x80), 0x02);
  setProgramRunner(nullptr);
}

}  // namespace
