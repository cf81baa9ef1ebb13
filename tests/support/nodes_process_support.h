// Several real zyn-menu processes on one board, each with a telnet caller on listen:, for the
// tests of what passes between nodes. The board is the demo board written by the fixture
// writer; each node gets a working directory with its caller's EXITINFO.BBS, and the test
// writes USERON.BBS as the host would. The callers' screens are drawn by libvterm.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace nodesprocess {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(20);

inline bool eventually(const std::function<bool()>& condition, std::chrono::seconds patience = kPatience) {
  const auto deadline = Clock::now() + patience;
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A counted string of `capacity` characters at `offset` of a record.
inline void putText(std::string& record, size_t offset, size_t capacity, const std::string& text) {
  const size_t n = std::min(text.size(), capacity);
  record[offset] = static_cast<char>(n);
  record.replace(offset + 1, n, text.substr(0, n));
}

struct OnlineCaller {
  std::string name, city;
  uint16_t baud = 0;
  uint16_t calls = 0;
};

class NodesBoard {
 public:
  explicit NodesBoard(int nodes) {
    char pattern[] = "/tmp/zyn-nodes-XXXXXX";
    root_ = mkdtemp(pattern);
    board = root_ / "board";
    const std::string command = std::string(ZYN_FIXTURE_BINARY) + " " + ZYN_SOURCE_DIR + "/demo/board.json " +
                                board.string() + " 2>&1";
    ok = std::system(command.c_str()) == 0;
    for (int n = 1; n <= nodes && ok; ++n) {
      fs::create_directories(nodeDirectory(n));
      fs::copy_file(board / "EXITINFO.BBS", nodeDirectory(n) / "EXITINFO.BBS");
    }
  }
  ~NodesBoard() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path nodeDirectory(int n) const { return root_ / ("node" + std::to_string(n)); }
  fs::path shared() const { return board / "nodes"; }

  // The caller's name in node n's EXITINFO.BBS.
  void setCallerName(int n, const std::string& name) {
    const fs::path path = nodeDirectory(n) / "EXITINFO.BBS";
    std::string record = read(path);
    putText(record, 241, 35, name);
    std::ofstream(path, std::ios::binary) << record;
  }

  // USERON.BBS, one 214-byte record per node.
  void writeOnline(const std::vector<OnlineCaller>& callers) {
    std::string file;
    for (const OnlineCaller& c : callers) {
      std::string record(214, '\0');
      putText(record, 0, 35, c.name);
      putText(record, 36, 35, c.name);
      record[73] = static_cast<char>(c.baud & 0xFF);
      record[74] = static_cast<char>(c.baud >> 8);
      putText(record, 75, 25, c.city);
      record[212] = static_cast<char>(c.calls & 0xFF);
      record[213] = static_cast<char>(c.calls >> 8);
      file += record;
    }
    std::ofstream(board / "USERON.BBS", std::ios::binary) << file;
  }

  static std::string read(const fs::path& path) {
    std::stringstream s;
    s << std::ifstream(path, std::ios::binary).rdbuf();
    return s.str();
  }

  bool ok = false;
  fs::path board;

 private:
  fs::path root_;
};

// One node's shell, headless, its caller on a listen: port.
class NodeShell {
 public:
  ~NodeShell() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  void start(const NodesBoard& b, int node, int port) {
    pid_ = fork();
    if (pid_ != 0) return;
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(b.nodeDirectory(node).c_str()) != 0) _exit(97);
    setenv("RA", b.board.c_str(), 1);
    const std::string line = "ZYN_COM1=listen:127.0.0.1:" + std::to_string(port);
    putenv(strdup(line.c_str()));
    const std::string nodeOption = "/N" + std::to_string(node);
    execl(ZYN_MENU_BINARY, ZYN_MENU_BINARY, "/B38400", "/P1", nodeOption.c_str(), static_cast<char*>(nullptr));
    _exit(98);
  }

 private:
  pid_t pid_ = -1;
};

inline int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The caller's end of a telnet connection: option negotiation passed over, the rest drawn by
// libvterm on a 25 x 80 screen.
class TelnetCaller {
 public:
  TelnetCaller() : vt_(vterm_new(25, 80)) {
    vterm_set_utf8(vt_, 0);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~TelnetCaller() {
    if (fd_ >= 0) close(fd_);
    vterm_free(vt_);
  }
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  bool connect(int port) {
    return eventually([&] {
      fd_ = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
      close(fd_);
      fd_ = -1;
      return false;
    });
  }
  void type(const std::string& keys) const {
    if (send(fd_, keys.data(), keys.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(keys.size())) ADD_FAILURE();
  }
  // Takes what has arrived; false once the connection is closed.
  bool receive() {
    char buffer[4096];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return true;
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      for (ssize_t i = 0; i < n; ++i) take(static_cast<uint8_t>(buffer[i]));
    }
  }
  std::string row(int r) const {
    std::string s;
    for (int c = 1; c <= 80; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen_, VTermPos{r - 1, c - 1}, &cell);
      s += cell.chars[0] ? static_cast<char>(cell.chars[0]) : ' ';
    }
    return s;
  }
  bool shows(const std::string& text) const {
    for (int r = 1; r <= 25; ++r)
      if (row(r).find(text) != std::string::npos) return true;
    return false;
  }
  // Waits until the screen shows the text.
  bool comesToShow(const std::string& text) {
    return eventually([&] { return receive() && shows(text); });
  }
  std::string screen() const {
    std::string s;
    for (int r = 1; r <= 25; ++r) s += row(r) + "\n";
    return s;
  }
  // Everything received, code page 437 and escape sequences as they came.
  const std::string& received() const { return bytes_; }

 private:
  void take(uint8_t b) {
    switch (state_) {
      case State::Data:
        if (b == 255) {
          state_ = State::Command;
          return;
        }
        break;
      case State::Command:
        if (b == 255) break;
        state_ = b == 250 ? State::Sub : b >= 251 ? State::Option : State::Data;
        return;
      case State::Option:
        state_ = State::Data;
        return;
      case State::Sub:
        if (b == 255) state_ = State::SubIac;
        return;
      case State::SubIac:
        state_ = b == 240 ? State::Data : State::Sub;
        return;
    }
    state_ = State::Data;
    bytes_ += static_cast<char>(b);
    char c = static_cast<char>(b);
    vterm_input_write(vt_, &c, 1);
  }

  enum class State { Data, Command, Option, Sub, SubIac };
  State state_ = State::Data;
  VTerm* vt_;
  VTermScreen* screen_;
  int fd_ = -1;
  std::string bytes_;
};

}  // namespace nodesprocess
