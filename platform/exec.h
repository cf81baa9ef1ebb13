// Running an external program. DOS function 4Bh (platform/dosmemory.h) does the memory side and
// hands the program to the ProgramRunner; the real runner forks and execs it with the caller's
// line and the sysop terminal handed over, and maps its end to what DOS reports:
// exit code n -> type 0, code n; death by SIGINT -> type 1 (Ctrl-C); death by any other signal
// -> type 2 (critical-error abort); the signal number is then the low byte. A program that
// cannot be started gives the DOS error: ENOENT 02h, ENOTDIR 03h, EACCES 05h, ENOMEM 08h,
// ENOEXEC 0Bh.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ProgramStart {
  std::string program;      // the path as the ASCIIZ text gave it (DOS form)
  std::string tail;         // the command tail, without its length byte and CR
  std::string environment;  // the environment copy's strings, each ended by a zero byte
  uint16_t psp = 0;         // the program's PSP in the simulated machine
  uint16_t environmentSegment = 0;
};

struct ProgramEnd {
  int dosError = 0;                 // not 0: the program could not be started
  uint8_t terminationType = 0;      // 0 normal, 1 Ctrl-C, 2 critical error, 3 stayed resident
  uint8_t exitCode = 0;
  uint16_t residentParagraphs = 0;  // type 3: paragraphs of its PSP block the program keeps
};

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  virtual ProgramEnd run(const ProgramStart& start) = 0;
};

// The runner DOS function 4Bh uses; without one every start fails with error 02h.
ProgramRunner* programRunner();
void setProgramRunner(ProgramRunner* runner);

// Whose terminal the next program gets. A door is the caller's: it runs on a pseudo-terminal
// that the shell relays to the caller's line and mirrors to the local screen, the sysop's keys
// typed into it as well (or, with ZYN_DOOR_LINE=direct, on the connection itself). The sysop's
// command interpreter gets the sysop's terminal, the local one or the attached sysop socket,
// and never the caller's line. Every start goes back to the caller's seat afterwards.
enum class ProgramSeat { kCaller, kSysop };
void setProgramSeat(ProgramSeat seat);
ProgramSeat programSeat();
// A sysop is there to take a program: a sysop terminal that still reads, or an attached socket.
bool sysopSeatAvailable();

// Where a door's output is drawn for the sysop: the local ANSI interpreter, installed by the
// session. Called with every piece the door writes, before it goes to the caller.
using ProgramOutputMirror = void (*)(const uint8_t* bytes, int count);
void setProgramOutputMirror(ProgramOutputMirror mirror);

// The runner of the program: fork and exec, the program in a session of its own. When the
// caller leaves or the shell is told to end (SIGHUP, SIGTERM) while it runs, its process group
// gets SIGHUP, SIGTERM five seconds later and SIGKILL five seconds after that, and the run ends.
ProgramRunner& posixProgramRunner();

// The command interpreter: COMSPEC, or /bin/sh when it is not set at all.
std::string commandInterpreter();

// What a start runs on the host: the program's host path and its argv, or the DOS error that
// keeps it from starting (with a few words on why, for the log).
struct HostCommand {
  int dosError = 0;
  std::string path;
  std::vector<std::string> argv;
  std::string problem;
};
// The program (DOS form, as the ASCIIZ text gave it) and the command tail as the host runs them.
// The program is found as DOS found it: a name with a drive or a directory through the file
// layer, a bare name in the current directory first and then in each PATH directory, names of
// any case. When it is a POSIX shell given "/C word rest", word is found the same way and, when
// found, its host path (quoted) takes its place; a word found nowhere is left to the shell.
HostCommand hostCommand(const std::string& dosProgram, const std::string& tail);
// A few words on why a start failed with this DOS error ("not found", "not executable", ...).
const char* startProblemText(int dosError);

// argv for a program and a DOS command tail: a POSIX shell given "/C rest" gets "-c" "rest";
// otherwise the tail is split at blanks.
bool isPosixShell(const std::string& hostProgram);
std::vector<std::string> programArguments(const std::string& hostProgram, const std::string& tail);

// The program machine at start-up: the simulated DOS memory with the shell loaded in it, its
// environment block holding the process environment (as far as 32 KB allow), and the fork and
// exec runner installed.
void startProgramMachine(const std::string& commandTail);

}  // namespace platform
