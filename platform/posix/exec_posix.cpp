// The program runner of the real program. A door runs on a pseudo-terminal of its own, which the
// shell relays to the caller's line (the line's telnet and UTF-8 handling apply both ways, as for
// the shell's own output) and draws on the local screen, so every kind of line gives the door an
// ordinary terminal and the sysop sees and can type into it. The sysop's command interpreter gets
// the sysop's terminal the same way. Either run ends when its terminal's owner leaves or the shell
// is told to end: the program's group is ended and the shell goes on to its own orderly end.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/dosmemory.h"
#include "platform/ems.h"
#include "platform/exec.h"
#include "platform/files.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/keydecode.h"
#include "platform/line.h"
#include "platform/posix/child_posix.h"
#include "platform/process.h"
#include "platform/sysop_socket.h"
#include "platform/terminal.h"

extern char** environ;

namespace platform {
namespace {

ProgramSeat nextSeat = ProgramSeat::kCaller;
ProgramOutputMirror outputMirror = nullptr;

// A door's terminal is the caller's screen: 80 columns, 25 rows as on the PC.
constexpr unsigned short kDoorColumns = 80;
constexpr unsigned short kDoorRows = 25;
constexpr size_t kRelayChunk = 4096;
// Typed bytes a program has not read yet; more is dropped, as a full modem buffer dropped it.
constexpr size_t kTypedAheadLimit = 4096;
constexpr int kSysopSeatPollMs = 100;

// ZYN_DOOR_LINE=direct: the door gets the caller's connection itself.
bool doorsGetTheConnection() {
  const char* value = getenv("ZYN_DOOR_LINE");
  return value && strcasecmp(value, "direct") == 0;
}

struct Pty {
  int master = -1;
  int slave = -1;
  bool open(winsize size) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) return false;
    // Kept open here too until the program has ended, so the master never reads a hang-up early.
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return false;
    ioctl(slave, TIOCSWINSZ, &size);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return true;
  }
  void closeSlave() {
    if (slave >= 0) ::close(slave);
    slave = -1;
  }
  ~Pty() {
    closeSlave();
    if (master >= 0) ::close(master);
  }
};

// Output of the program on its way to a reader that may take it in pieces.
struct Outgoing {
  std::string bytes;
  size_t at = 0;
  bool empty() const { return at >= bytes.size(); }
  void clear() {
    bytes.clear();
    at = 0;
  }
};

enum class ProgramRead { kGot, kNothing, kClosed };

// Reads what the program wrote once the last piece is gone. kClosed once nobody has the terminal
// open any more (EIO) or it failed.
ProgramRead readProgram(int master, Outgoing& out, bool mirror) {
  if (!out.empty()) return ProgramRead::kNothing;
  out.clear();
  char buffer[kRelayChunk];
  ssize_t n = read(master, buffer, sizeof buffer);
  if (n > 0) {
    out.bytes.assign(buffer, static_cast<size_t>(n));
    if (mirror && outputMirror) outputMirror(reinterpret_cast<const uint8_t*>(buffer), static_cast<int>(n));
    return ProgramRead::kGot;
  }
  return n < 0 && (errno == EAGAIN || errno == EINTR) ? ProgramRead::kNothing : ProgramRead::kClosed;
}

// Typed bytes into the program's terminal. A terminal reading whole lines erases with its own
// erase character: a caller's terminal sends BS or DEL for the same key, so both erase.
void writeProgram(int master, std::string& typed) {
  if (typed.empty()) return;
  termios modes{};
  if (tcgetattr(master, &modes) == 0 && (modes.c_lflag & ICANON))
    for (char& c : typed)
      if (c == '\b' || c == '\x7f') c = static_cast<char>(modes.c_cc[VERASE]);
  ssize_t n = write(master, typed.data(), typed.size());
  if (n > 0) typed.erase(0, static_cast<size_t>(n));
}

void addTyped(std::string& typed, std::string_view bytes) {
  if (typed.size() + bytes.size() <= kTypedAheadLimit) typed += bytes;
}

void addTyped(std::string& typed, uint8_t byte) { addTyped(typed, std::string_view(reinterpret_cast<const char*>(&byte), 1)); }

// The sysop's keys as a terminal sends them: a character as its code page 437 byte (the door's
// own character set), an extended key as its escape sequence.
void takeSysopKeys(std::string& typed) {
  while (keyboardHasKey()) {
    KeyPair key = keyboardPeek(0);
    if (keyboardReadByte() == 0) keyboardReadByte();
    if (key.character != 0) addTyped(typed, key.character);
    else addTyped(typed, terminalBytesForKey(key));
  }
}

// As much as the line takes now. The line gathers output into whole writes: when its buffer is
// full it is written out at once and the rest offered again, rather than waiting for a tick.
void sendToCaller(Line& caller, Outgoing& out) {
  bool flushed = false;
  while (!out.empty()) {
    int taken = caller.sendBlock(reinterpret_cast<const uint8_t*>(out.bytes.data() + out.at),
                                 static_cast<int>(out.bytes.size() - out.at));
    if (taken <= 0) {
      if (flushed) break;
      caller.flush();
      flushed = true;
      continue;
    }
    out.at += static_cast<size_t>(taken);
    flushed = false;
  }
}

bool callerLeft(Line* caller) { return carrierLostBySignal() || (caller && !caller->carrier()); }

// A run is over when the program and everything it started are gone and its last output is out
// (a group that does not end is over once SIGKILL has had its moment).
bool runOver(const ChildProgram& child, ProgramRead lastRead, const Outgoing& out) {
  if (childEndingOver(child)) return true;
  return child.exited && !childGroupAlive(child) && lastRead != ProgramRead::kGot && out.empty();
}

ProgramEnd runDoorOnPty(const HostCommand& command) {
  Pty pty;
  if (!pty.open(winsize{kDoorRows, kDoorColumns, 0, 0})) return ProgramEnd{dosErrorForErrno(errno), 0, 0, 0};
  ChildProgram child = startChild(command, pty.slave, true);
  if (child.startError != 0) return programEndOf(child);

  Line* caller = line();
  Outgoing out;
  std::string typed;
  ProgramRead lastRead = ProgramRead::kNothing;
  bool gone = false;
  for (;;) {
    reapChild(child);
    if (child.exited) pty.closeSlave();
    if (lastRead != ProgramRead::kClosed) lastRead = readProgram(pty.master, out, true);
    if (!gone && callerLeft(caller)) gone = true;
    if (gone || !caller) {
      out.clear();
    } else {
      sendToCaller(*caller, out);
      while (caller->charReady()) addTyped(typed, caller->readChar());
    }
    takeSysopKeys(typed);
    if (lastRead != ProgramRead::kClosed) writeProgram(pty.master, typed);
    // What a door leaves running when it ends is ended with it.
    if (gone || (child.exited && childGroupAlive(child))) endChildGroup(child);
    if (runOver(child, lastRead, out)) break;
    if (lastRead == ProgramRead::kGot && out.empty()) continue;  // more may be there at once
    watchInputFd(kWatchProgram, lastRead != ProgramRead::kClosed && out.empty() ? pty.master : -1);
    idle().waitQuantum();
  }
  watchInputFd(kWatchProgram, -1);
  return programEndOf(child);
}

// ZYN_DOOR_LINE=direct: the connection itself, blocking as a program expects its standard input,
// and the line put back as it was afterwards. The door watches its own connection; the shell
// watches for the signals that end the session.
ProgramEnd runDoorOnConnection(const HostCommand& command, Line& caller, int connection) {
  const int flags = fcntl(connection, F_GETFL);
  caller.suspend();
  if (flags >= 0) fcntl(connection, F_SETFL, flags & ~O_NONBLOCK);
  ChildProgram child = startChild(command, connection, false);
  while (child.startError == 0) {
    reapChild(child);
    if (carrierLostBySignal() || (child.exited && childGroupAlive(child))) endChildGroup(child);
    if (runOver(child, ProgramRead::kClosed, Outgoing{})) break;
    while (keyboardHasKey()) keyboardReadByte();  // nowhere to type them: the door has the line
    idle().waitQuantum();
  }
  if (flags >= 0) fcntl(connection, F_SETFL, flags);
  caller.resume();
  return programEndOf(child);
}

// The sysop's terminal lent raw to the program: the local terminal, or the attached console.
struct SysopSeat {
  int in = -1;
  int out = -1;
  bool local = false;
  termios saved{};
  winsize size{kDoorRows, kDoorColumns, 0, 0};

  bool take() {
    if (sysopTerminalReadable()) {
      suspendSysopTerminal();
      in = 0;
      out = 1;
      local = true;
      if (tcgetattr(in, &saved) == 0) {
        termios raw = saved;
        cfmakeraw(&raw);
        tcsetattr(in, TCSANOW, &raw);
      }
      winsize actual{};
      if (ioctl(out, TIOCGWINSZ, &actual) == 0 && actual.ws_row > 0 && actual.ws_col > 0) size = actual;
      return true;
    }
    in = out = lendSysopSocketConnection();
    return in >= 0;
  }
  void giveBack(bool gone) {
    if (local) {
      tcsetattr(in, TCSANOW, &saved);
      resumeSysopTerminal();
      repaintSysopTerminal();
    } else {
      takeBackSysopSocketConnection(gone);
    }
  }
};

// Writes what the sysop's terminal takes now; false when it is gone.
bool writeSeat(int fd, Outgoing& out) {
  while (!out.empty()) {
    ssize_t n = write(fd, out.bytes.data() + out.at, out.bytes.size() - out.at);
    if (n > 0) {
      out.at += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  return true;
}

ProgramEnd runOnSysopSeat(const HostCommand& command) {
  SysopSeat seat;
  if (!seat.take()) return ProgramEnd{kDosErrAccessDenied, 0, 0, 0};
  Pty pty;
  ChildProgram child;
  if (!pty.open(seat.size)) child.startError = errno;
  else child = startChild(command, pty.slave, true);

  Line* caller = line();
  Outgoing out;
  std::string typed;
  ProgramRead lastRead = ProgramRead::kNothing;
  bool sysopGone = false;
  while (child.startError == 0) {
    reapChild(child);
    if (child.exited) pty.closeSlave();
    const bool reading = lastRead != ProgramRead::kClosed;
    const size_t room = kTypedAheadLimit - typed.size();
    pollfd fds[3] = {{seat.in, static_cast<short>(!sysopGone && room > 0 ? POLLIN : 0), 0},
                     {pty.master, static_cast<short>(reading && out.empty() ? POLLIN : 0), 0},
                     {seat.out, static_cast<short>(!sysopGone && !out.empty() ? POLLOUT : 0), 0}};
    if (lastRead != ProgramRead::kGot) poll(fds, 3, kSysopSeatPollMs);
    if (!sysopGone && room > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buffer[kRelayChunk];
      ssize_t n = read(seat.in, buffer, room < sizeof buffer ? room : sizeof buffer);
      if (n > 0) typed.append(buffer, static_cast<size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR)) sysopGone = true;
    }
    if (reading) writeProgram(pty.master, typed);
    if (reading) lastRead = readProgram(pty.master, out, false);
    if (sysopGone) out.clear();
    else if (!writeSeat(seat.out, out)) sysopGone = true;
    // The interpreter ends when the sysop leaves it and when the session ends under it.
    if (sysopGone || callerLeft(caller) || (child.exited && childGroupAlive(child))) endChildGroup(child);
    if (runOver(child, lastRead, out)) break;
  }
  seat.giveBack(sysopGone);
  return programEndOf(child);
}

class PosixRunner : public ProgramRunner {
 public:
  ProgramEnd run(const ProgramStart& start) override {
    const ProgramSeat seat = nextSeat;
    nextSeat = ProgramSeat::kCaller;
    // What the shell said last (the sysop has shelled, a door's name) reaches the caller first.
    if (Line* caller = line()) caller->flush();
    HostCommand command = hostCommand(start.program, start.tail);
    if (command.dosError != 0) return ProgramEnd{command.dosError, 0, 0, 0};
    if (seat == ProgramSeat::kSysop) return runOnSysopSeat(command);
    Line* caller = line();
    const int connection = caller ? caller->programFd() : -1;
    if (doorsGetTheConnection() && connection >= 0) return runDoorOnConnection(command, *caller, connection);
    return runDoorOnPty(command);
  }
};

}  // namespace

void setProgramSeat(ProgramSeat seat) { nextSeat = seat; }
ProgramSeat programSeat() { return nextSeat; }
bool sysopSeatAvailable() { return sysopTerminalReadable() || sysopSocketAttached(); }
void setProgramOutputMirror(ProgramOutputMirror mirror) { outputMirror = mirror; }

ProgramRunner& posixProgramRunner() {
  static PosixRunner runner;
  return runner;
}

void startProgramMachine(const std::string& commandTail) {
  DosMachineSetup setup;
  setup.environmentParagraphs = 0x0800;  // 32 KB, the most an environment block holds
  for (char** e = environ; e && *e; ++e) setup.environment.emplace_back(*e);
  setup.commandTail = commandTail;
  dosMachineBoot(setup);
  emsInstall(EmsDriverSetup{});
  setProgramRunner(&posixProgramRunner());
  adoptOrphanedPrograms();
}

}  // namespace platform
