// What the tests and benchmarks that run the real zyn-menu have in common: a board written by the
// fixture writer into a temporary directory, a free loopback port, the caller's socket, the
// program started in a node's directory, and waiting with a limit. No test framework here: the
// benchmarks use it too.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/loopback.h"

namespace process_support {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(20);

// Whether `condition` comes to hold within `patience`, asked again after every `pause`.
inline bool eventually(const std::function<bool()>& condition, Clock::duration patience = kPatience,
                       Clock::duration pause = std::chrono::milliseconds(20)) {
  const auto deadline = Clock::now() + patience;
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(pause);
  }
  return false;
}

inline std::string fileText(const fs::path& path) {
  std::stringstream s;
  s << std::ifstream(path, std::ios::binary).rdbuf();
  return s.str();
}

// The fixture writer run on `description`; whether the board was written into `board`.
inline bool writeBoard(const fs::path& description, const fs::path& board) {
  const std::string command = std::string(ZYN_FIXTURE_BINARY) + " " + description.string() + " " + board.string() + " 2>&1";
  return std::system(command.c_str()) == 0;
}

// A directory made afresh under /tmp ("/tmp/<name>-XXXXXX"), removed with all it holds.
class TempDirectory {
 public:
  explicit TempDirectory(const std::string& name) {
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) root = pattern;
  }
  ~TempDirectory() {
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  fs::path root;  // empty when the directory could not be made
};

// The demo board written afresh by the fixture writer, and each node's working directory with
// the caller's EXITINFO.BBS, as the host leaves them.
class DemoBoard : public TempDirectory {
 public:
  explicit DemoBoard(const std::string& name, int nodes = 1) : TempDirectory(name) {
    if (root.empty()) return;
    board = root / "board";
    node = nodeDirectory(1);
    ok = writeBoard(fs::path(ZYN_SOURCE_DIR) / "demo" / "board.json", board);
    for (int n = 1; n <= nodes; ++n) {
      fs::create_directories(nodeDirectory(n));
      if (ok) fs::copy_file(board / "EXITINFO.BBS", nodeDirectory(n) / "EXITINFO.BBS");
    }
  }

  fs::path nodeDirectory(int n) const { return root / ("node" + std::to_string(n)); }

  bool ok = false;
  fs::path board, node;  // node: node 1's directory
};

using loopback::connectLoopback;
using loopback::freePort;

// Hands what has arrived on `fd` to `take` without waiting; false once the other end has closed.
inline bool receiveWaiting(int fd, const std::function<void(std::string_view)>& take) {
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return true;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    take(std::string_view(buffer, static_cast<size_t>(n)));
  }
}

// The caller's side of the telnet protocol: commands (IAC, the option byte after
// WILL/WONT/DO/DONT, sub-negotiations) are the line's business, not the screen's.
class TelnetFilter {
 public:
  // Whether `b` is a byte of the data the caller sees.
  bool isData(uint8_t b) {
    switch (state_) {
      case State::Data:
        if (b != 255) return true;
        state_ = State::Command;
        return false;
      case State::Command:
        state_ = b == 250 ? State::Sub : b >= 251 && b <= 254 ? State::Option : State::Data;
        return b == 255;  // IAC IAC: one FFh of data
      case State::Option:
        state_ = State::Data;
        return false;
      case State::Sub:
        if (b == 255) state_ = State::SubIac;
        return false;
      case State::SubIac:
        state_ = b == 240 ? State::Data : State::Sub;
        return false;
    }
    return false;
  }

 private:
  enum class State { Data, Command, Option, Sub, SubIac };
  State state_ = State::Data;
};

// The exit code of a program that ended with `status`; 128 + n after signal n.
inline int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The child's part of starting zyn-menu: in the node's working directory, on the board (RA),
// `env` ("NAME=value") added to its environment.
[[noreturn]] inline void execMenu(const fs::path& node, const fs::path& board, const std::vector<std::string>& args,
                                  const std::vector<std::string>& env) {
  if (chdir(node.c_str()) != 0) _exit(97);
  setenv("RA", board.c_str(), 1);
  for (const std::string& e : env) putenv(strdup(e.c_str()));
  std::vector<char*> argv{const_cast<char*>(ZYN_MENU_BINARY)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(ZYN_MENU_BINARY, argv.data());
  _exit(98);
}

// zyn-menu without a terminal (nobody at the console): its standard handles on /dev/null.
// The pid, -1 when there is no child.
inline pid_t launchMenu(const fs::path& node, const fs::path& board, const std::vector<std::string>& args,
                        const std::vector<std::string>& env) {
  const pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    execMenu(node, board, args, env);
  }
  return pid;
}

// zyn-menu under a new 25 x 80 pseudo-terminal, which becomes the sysop console; `master` is
// its end of it, non-blocking.
inline pid_t launchMenuOnPty(const fs::path& node, const fs::path& board, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, int& master) {
  winsize size{25, 80, 0, 0};
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) execMenu(node, board, args, env);
  if (pid > 0) fcntl(master, F_SETFL, O_NONBLOCK);
  return pid;
}

// The line setting that puts the caller on a telnet connection to `port`.
inline std::string listenOn(int port) { return "ZYN_COM1=listen:127.0.0.1:" + std::to_string(port); }

}  // namespace process_support
