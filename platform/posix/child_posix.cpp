/*
 * Starts a host program in a session of its own through fork and exec, with a close-on-exec pipe
 * telling the parent whether the exec failed. It then reaps the program without blocking, tells
 * whether its process group lives on, and ends that group in stages, converting the wait status to
 * DOS terms at the end. ChildProgram holds all the state between these calls. endChildGroup must
 * be called again and again, since each call only sends the signal whose time has come;
 * childEndingOver then says when waiting can stop.
 */
#include "platform/posix/child_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dosmemory.h"

namespace platform {
namespace {

// Signals whose handling the shell changes; the program starts with all of them at default.
constexpr int kResetSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2,
                                 SIGCHLD, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU, SIGALRM};
// SIGTERM goes 5 s after SIGHUP, SIGKILL at 10 s, and childEndingOver turns true at 10.5 s.
constexpr int64_t kEndingStepMs = 5000;
// After SIGKILL the kernel needs a moment to take the processes away.
constexpr int64_t kKillGraceMs = 500;

// Runs only in the forked child and never returns: either execv replaces the process, or errno is
// written to report and the child exits with 127.
[[noreturn]] void execInChild(const HostCommand& command, int stdioFd, bool controllingTerminal, int report) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int s : kResetSignals) sigaction(s, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // As session and group leader the child's process group id equals its pid, which is why
  // kill(-pid) reaches the whole group.
  setsid();
  // TIOCSCTTY works here because the new session has no controlling terminal yet.
  if (controllingTerminal) ioctl(stdioFd, TIOCSCTTY, 0);
  for (int target = 0; target <= 2; ++target) dup2(stdioFd, target);
  // Nothing else of the shell's reaches the program: the caller's socket, the sysop socket, logs.
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != report) close(fd);
  std::vector<char*> argv;
  // A copy, so data() gives the writable char* that execv takes; the strings live until execv.
  std::vector<std::string> arguments = command.argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(command.path.c_str(), argv.data());
  int error = errno;
  ssize_t ignored = write(report, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

void signalGroup(const ChildProgram& child, int sig) {
  if (child.pid > 0) kill(-child.pid, sig);
}

}  // namespace

int dosErrorForErrno(int error) {
  switch (error) {
    case ENOENT: return kDosErrFileNotFound;
    case ENOTDIR: case ELOOP: case ENAMETOOLONG: return kDosErrPathNotFound;
    case EACCES: case EPERM: case ETXTBSY: case EISDIR: return kDosErrAccessDenied;
    case ENOMEM: case E2BIG: case EAGAIN: return kDosErrNotEnoughMemory;
    case ENOEXEC: return kDosErrBadFormat;
    default: return kDosErrGeneralFailure;
  }
}

ChildProgram startChild(const HostCommand& command, int stdioFd, bool controllingTerminal) {
  ChildProgram child;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    child.startError = errno;
    return child;
  }
  pid_t pid = fork();
  if (pid == 0) execInChild(command, stdioFd, controllingTerminal, report[1]);
  int forkError = errno;
  // With the write end closed here, the read below sees end of file once the child's copy closes
  // at its exec.
  close(report[1]);
  if (pid < 0) {
    child.startError = forkError;
    close(report[0]);
    return child;
  }
  child.pid = pid;
  // The pipe closes at the exec; an errno on it means the exec failed.
  int error = 0;
  ssize_t got;
  do got = read(report[0], &error, sizeof error);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  // A whole errno means the exec failed, so the child is waited for at once; zero bytes mean the
  // exec happened.
  if (got == static_cast<ssize_t>(sizeof error)) {
    child.startError = error;
    while (waitpid(pid, &child.status, 0) < 0 && errno == EINTR) {
    }
    child.exited = true;
  }
  return child;
}

void reapChild(ChildProgram& child) {
  if (child.pid <= 0) return;
  if (!child.exited) {
    int status = 0;
    if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
      child.exited = true;
      child.status = status;
    }
  }
  if (child.exited)
    while (waitpid(-child.pid, nullptr, WNOHANG) > 0) {
    }
}

bool childGroupAlive(const ChildProgram& child) {
  if (child.pid <= 0) return false;
  if (!child.exited) return true;
  // Signal 0 only tests whether any process of the group still exists.
  return kill(-child.pid, 0) == 0;
}

void endChildGroup(ChildProgram& child) {
  const int64_t now = monotonicMilliseconds();
  // Every stage is timed from the SIGHUP, so the SIGKILL comes two steps after it.
  if (child.endingStage == 0) {
    signalGroup(child, SIGHUP);
    signalGroup(child, SIGCONT);  // a stopped program could not act on it
    child.endingStage = 1;
    child.endingSinceMs = now;
  } else if (child.endingStage == 1 && now - child.endingSinceMs >= kEndingStepMs) {
    signalGroup(child, SIGTERM);
    child.endingStage = 2;
  } else if (child.endingStage == 2 && now - child.endingSinceMs >= 2 * kEndingStepMs) {
    signalGroup(child, SIGKILL);
    child.endingStage = 3;
  }
}

bool childEndingOver(const ChildProgram& child) {
  return child.endingStage == 3 && monotonicMilliseconds() - child.endingSinceMs >= 2 * kEndingStepMs + kKillGraceMs;
}

ProgramEnd programEndOf(const ChildProgram& child) {
  ProgramEnd end;
  if (child.startError != 0) {
    end.dosError = dosErrorForErrno(child.startError);
  } else if (WIFSIGNALED(child.status)) {
    // SIGINT counts as termination type 1 and any other signal as type 2, with the signal number
    // as the exit code.
    end.terminationType = WTERMSIG(child.status) == SIGINT ? 1 : 2;
    end.exitCode = static_cast<uint8_t>(WTERMSIG(child.status));
  } else {
    end.exitCode = static_cast<uint8_t>(WEXITSTATUS(child.status));
  }
  return end;
}

void adoptOrphanedPrograms() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

}  // namespace platform
