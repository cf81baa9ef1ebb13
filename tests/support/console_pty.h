// A program run under a pseudo-terminal for the sysop console tests: what it writes is drawn by
// libvterm, the test types on the master side and can look at the terminal's modes.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/sysop_console_screen.h"

namespace sysop_console {

// Runs step() until done() holds or `seconds` pass; whether done() held.
inline bool within(double seconds, const std::function<bool()>& done, const std::function<void()>& step) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    step();
  }
}

class PtyProgram {
 public:
  PtyProgram() = default;
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;
  ~PtyProgram() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  // Starts argv[0] with the pty as its controlling terminal and standard input, output and error;
  // `env` entries ("NAME=value") are added to the environment.
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    winsize size{25, 80, 0, 0};
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return false;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) dup2(slave_, fd);
      if (slave_ > 2) close(slave_);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    return true;
  }

  // Reads what the program wrote within `ms`.
  void pump(int ms = 10) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN)) return;
    char buffer[8192];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<size_t>(n));
      screen.feed(std::string_view(buffer, static_cast<size_t>(n)));
    }
  }
  bool waitForOutput(const std::string& text, double seconds = 5) {
    return within(seconds, [&] { return output.find(text) != std::string::npos; }, [&] { pump(); });
  }

  void type(const std::string& bytes) {
    ssize_t ignored = write(master_, bytes.data(), bytes.size());
    (void)ignored;
  }

  // The terminal's modes as the program left them.
  termios modes() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  bool rawMode() const { return (modes().c_lflag & (ICANON | ECHO)) == 0; }

  bool exited() {
    if (reaped_) return true;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
  }
  // The exit code after the program ended (reading its last output meanwhile); -1 when it did
  // not end within `seconds` (it is killed then), 128 + n after signal n.
  int finish(double seconds = 5) {
    if (!within(seconds, [&] { return exited(); }, [&] { pump(); })) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      reaped_ = true;
      return -1;
    }
    for (int i = 0; i < 5; ++i) pump(1);
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }
  void signal(int sig) { kill(pid_, sig); }
  pid_t pid() const { return pid_; }

  std::string output;
  SysopScreen screen;

 private:
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace sysop_console
