// A running zyn-menu for the process tests: started headless or with the sysop console on a
// pseudo-terminal, the sysop's keys typed there, its end awaited; and the local screen read back
// through the screen dump.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process_support.h"

namespace process_support {

class MenuProcess {
 public:
  MenuProcess() = default;
  MenuProcess(const MenuProcess&) = delete;
  MenuProcess& operator=(const MenuProcess&) = delete;
  ~MenuProcess() {
    stop();
    if (master_ >= 0) close(master_);
  }

  // The program in the node's directory `node` on `board`; `env` entries are "NAME=value".
  // Whether it was started.
  bool startHeadless(const fs::path& node, const fs::path& board, const std::vector<std::string>& args,
                     const std::vector<std::string>& env) {
    pid_ = launchMenu(node, board, args, env);
    return pid_ >= 0;
  }
  bool startOnPty(const fs::path& node, const fs::path& board, const std::vector<std::string>& args,
                  const std::vector<std::string>& env) {
    pid_ = launchMenuOnPty(node, board, args, env, master_);
    return pid_ >= 0;
  }

  // Keys typed at the sysop console.
  void type(const std::string& keys) const {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) ADD_FAILURE() << "typing";
  }
  // Reads what the program drew on the sysop terminal, so it never blocks writing.
  void drain() const {
    char buffer[4096];
    while (master_ >= 0 && read(master_, buffer, sizeof buffer) > 0) {
    }
  }
  pid_t pid() const { return pid_; }

  bool running() {
    if (ended_ || pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    ended_ = true;
    code_ = exitCode(status);
    return false;
  }
  // The exit code once it has ended; -1 before.
  int code() const { return code_; }
  // The exit code, or -1 when the program did not end within `patience`.
  int waitForExit(Clock::duration patience) {
    return eventually(
               [&] {
                 drain();
                 return !running();
               },
               patience)
               ? code_
               : -1;
  }
  // Ends the program at once if it is still running.
  void stop() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      ended_ = true;
    }
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
  int code_ = -1;
};

// The local screen as the program dumps it on SIGUSR1 into the file ZYN_SCREEN_DUMP names:
// 80 x 25 cells of character and attribute.
class LocalScreen {
 public:
  LocalScreen(const MenuProcess& shell, fs::path dump) : shell_(shell), dump_(std::move(dump)) {}
  void refresh() {
    shell_.drain();
    kill(shell_.pid(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    cells_ = fileText(dump_);
  }
  std::string text(int column, int row, int count) const {
    std::string s;
    for (int i = 0; i < count && cells_.size() >= 4000; ++i) s += cells_[((row - 1) * 80 + column - 1 + i) * 2];
    return s;
  }
  int attribute(int column, int row) const {
    return cells_.size() >= 4000 ? static_cast<uint8_t>(cells_[((row - 1) * 80 + column - 1) * 2 + 1]) : -1;
  }

 private:
  const MenuProcess& shell_;
  fs::path dump_;
  std::string cells_;
};

}  // namespace process_support
