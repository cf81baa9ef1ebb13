// The program runner of the real program: fork and exec, with the caller's connection and the
// sysop terminal handed to the program while it runs.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/dosmemory.h"
#include "platform/ems.h"
#include "platform/exec.h"
#include "platform/files.h"
#include "platform/line.h"
#include "platform/terminal.h"

extern char** environ;

namespace platform {
namespace {

// Signals whose handling the shell changes; the program starts with all of them at default.
constexpr int kResetSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2,
                                 SIGCHLD, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU, SIGALRM};
// Descriptors above stderr that the program may not keep (listening sockets, the sysop socket).
constexpr int kHighestClosedFd = 1024;

int dosErrorFor(int error) {
  switch (error) {
    case ENOENT: return kDosErrFileNotFound;
    case ENOTDIR: case ELOOP: case ENAMETOOLONG: return kDosErrPathNotFound;
    case EACCES: case EPERM: case ETXTBSY: case EISDIR: return kDosErrAccessDenied;
    case ENOMEM: case E2BIG: case EAGAIN: return kDosErrNotEnoughMemory;
    case ENOEXEC: return kDosErrBadFormat;
    default: return kDosErrGeneralFailure;
  }
}

// The state of a descriptor the program shares with the shell: a program may leave it
// non-blocking, blocking or in another terminal mode, and the shell must read it afterwards.
struct SharedFdState {
  int fd = -1;
  int flags = -1;
  bool isTerminal = false;
  termios modes{};
  void save(int descriptor) {
    fd = descriptor;
    if (fd < 0) return;
    flags = fcntl(fd, F_GETFL);
    isTerminal = tcgetattr(fd, &modes) == 0;
  }
  void restore() const {
    if (fd < 0) return;
    if (flags >= 0) fcntl(fd, F_SETFL, flags);
    if (isTerminal) tcsetattr(fd, TCSANOW, &modes);
  }
};

class PosixRunner : public ProgramRunner {
 public:
  ProgramEnd run(const ProgramStart& start) override {
    HostCommand command = hostCommand(start.program, start.tail);
    if (command.dosError != 0) return ProgramEnd{command.dosError, 0, 0, 0};
    const std::string& program = command.path;
    std::vector<char*> argv;
    for (std::string& a : command.argv) argv.push_back(a.data());
    argv.push_back(nullptr);

    Line* connection = line();
    int connectionFd = connection ? connection->programFd() : -1;
    SharedFdState lineState, inputState;
    lineState.save(connectionFd);
    if (connectionFd != 0) inputState.save(0);
    suspendSysopTerminal();
    if (connection) connection->suspend();

    ProgramEnd end = forkAndWait(program, argv.data(), connectionFd);

    lineState.restore();
    inputState.restore();
    if (connection) connection->resume();
    resumeSysopTerminal();
    repaintSysopTerminal();
    return end;
  }

 private:
  static ProgramEnd forkAndWait(const std::string& program, char* const* argv, int connectionFd) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return ProgramEnd{dosErrorFor(errno), 0, 0, 0};
    // While the program runs, Ctrl-C and Ctrl-\ typed at a shared terminal are its own.
    struct sigaction ignore {}, oldInt {}, oldQuit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    pid_t child = fork();
    if (child == 0) {
      struct sigaction standard {};
      standard.sa_handler = SIG_DFL;
      sigemptyset(&standard.sa_mask);
      for (int s : kResetSignals) sigaction(s, &standard, nullptr);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (connectionFd > 0) {
        dup2(connectionFd, 0);
        dup2(connectionFd, 1);
        fcntl(connectionFd, F_SETFD, 0);  // also found at its own number
      }
      for (int fd = 3; fd < kHighestClosedFd; ++fd)
        if (fd != connectionFd && fd != report[1]) close(fd);
      execv(program.c_str(), argv);
      int error = errno;
      ssize_t ignored = write(report[1], &error, sizeof error);
      (void)ignored;
      _exit(127);
    }
    int forkError = errno;
    close(report[1]);
    ProgramEnd end;
    if (child < 0) {
      end.dosError = dosErrorFor(forkError);
    } else {
      int error = 0;
      ssize_t got;
      do got = read(report[0], &error, sizeof error);
      while (got < 0 && errno == EINTR);
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      if (got == static_cast<ssize_t>(sizeof error)) {
        end.dosError = dosErrorFor(error);
      } else if (WIFSIGNALED(status)) {
        end.terminationType = WTERMSIG(status) == SIGINT ? 1 : 2;
        end.exitCode = static_cast<uint8_t>(WTERMSIG(status));
      } else {
        end.exitCode = static_cast<uint8_t>(WEXITSTATUS(status));
      }
    }
    close(report[0]);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return end;
  }
};

}  // namespace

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
}

}  // namespace platform
