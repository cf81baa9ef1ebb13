// The sysop chat in the real zyn-menu: a sysop at the console (a pseudo-terminal) presses Alt-Z
// while a telnet caller sits in the main menu, both type, the sysop leaves with ESC, and the
// menu is back on both screens. The local screen is read through the screen dump, the caller's
// screen is drawn by libvterm.
#include <gtest/gtest.h>

#ifdef ZYN_HAVE_VTERM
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

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(15);

std::string fileText(const fs::path& path) {
  std::stringstream s;
  s << std::ifstream(path, std::ios::binary).rdbuf();
  return s.str();
}

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return false;
}

int freePort() {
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

// The demo board, written by the fixture writer, and node 1's directory with the caller's record.
struct Board {
  Board() {
    char pattern[] = "/tmp/zyn-sysopchat-XXXXXX";
    root = mkdtemp(pattern);
    board = root / "board";
    node = root / "node1";
    const std::string command = std::string(ZYN_FIXTURE_BINARY) + " " + ZYN_SOURCE_DIR + "/demo/board.json " +
                                board.string() + " 2>&1";
    ok = std::system(command.c_str()) == 0;
    fs::create_directories(node);
    if (ok) fs::copy_file(board / "EXITINFO.BBS", node / "EXITINFO.BBS");
  }
  ~Board() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root, board, node;
  bool ok = false;
};

// zyn-menu with the sysop console on a pseudo-terminal and the caller on a telnet port.
class ShellOnPty {
 public:
  ShellOnPty(const Board& b, int port, const fs::path& dump) {
    winsize size{25, 80, 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(b.node.c_str()) != 0) _exit(97);
      setenv("RA", b.board.c_str(), 1);
      setenv("ZYN_COM1", ("listen:127.0.0.1:" + std::to_string(port)).c_str(), 1);
      setenv("ZYN_SCREEN_DUMP", dump.c_str(), 1);
      const char* argv[] = {ZYN_MENU_BINARY, "/B38400", "/P1", "/N1", nullptr};
      execv(ZYN_MENU_BINARY, const_cast<char* const*>(argv));
      _exit(98);
    }
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~ShellOnPty() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  void type(const std::string& keys) const {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) ADD_FAILURE() << "typing";
  }
  void drain() const {
    char buffer[4096];
    while (read(master_, buffer, sizeof buffer) > 0) {
    }
  }
  pid_t pid() const { return pid_; }
  int waitForExit() {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      drain();
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
};

// The local screen as the program dumps it on SIGUSR1.
class LocalScreen {
 public:
  LocalScreen(const ShellOnPty& shell, fs::path dump) : shell_(shell), dump_(std::move(dump)) {}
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
  const ShellOnPty& shell_;
  fs::path dump_;
  std::string cells_;
};

// The caller's telnet end: negotiation passed over, the rest drawn by libvterm.
class Caller {
 public:
  Caller() : vt_(vterm_new(25, 80)) {
    vterm_set_utf8(vt_, 0);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Caller() {
    if (fd_ >= 0) close(fd_);
    vterm_free(vt_);
  }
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
  std::string text(int column, int row, int count) const {
    std::string s;
    for (int i = 0; i < count; ++i) {
      VTermScreenCell c;
      vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1 + i}, &c);
      s += c.chars[0] ? static_cast<char>(c.chars[0]) : ' ';
    }
    return s;
  }
  // The ANSI background index of a cell (PC blue 1 is ANSI 4).
  int background(int column, int row) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    return VTERM_COLOR_IS_INDEXED(&c.bg) ? c.bg.indexed.idx : -1;
  }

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
    char c = static_cast<char>(b);
    vterm_input_write(vt_, &c, 1);
  }
  enum class State { Data, Command, Option, Sub, SubIac };
  State state_ = State::Data;
  VTerm* vt_;
  VTermScreen* screen_;
  int fd_ = -1;
};

constexpr int kAnsiBlue = 4;
const std::string kFirstItem = "[F] The file harbour";
const std::string kTitle = "[ DODEZAR INTERNAL CHATTER ]";

TEST(SysopChatProcess, SysopAndTelnetCallerChatAndTheMenuComesBack) {
  Board b;
  ASSERT_TRUE(b.ok);
  const int port = freePort();
  const fs::path dump = b.node / "screen.dump";
  ShellOnPty shell(b, port, dump);
  Caller caller;
  ASSERT_TRUE(caller.connect(port));
  LocalScreen local(shell, dump);

  auto callerShows = [&](int column, int row, const std::string& text) {
    return eventually([&] { return caller.receive() && caller.text(column, row, static_cast<int>(text.size())) == text; });
  };
  auto localShows = [&](int column, int row, const std::string& text) {
    return eventually([&] {
      local.refresh();
      return local.text(column, row, static_cast<int>(text.size())) == text;
    });
  };
  auto menuOnBothScreens = [&] {
    return callerShows(7, 10, kFirstItem) && caller.background(7, 10) == kAnsiBlue && localShows(7, 10, kFirstItem) &&
           local.attribute(7, 10) == 0x1F;
  };

  ASSERT_TRUE(menuOnBothScreens()) << caller.text(1, 10, 80);

  shell.type("\x1bz");  // Alt-Z at the console
  ASSERT_TRUE(callerShows(26, 23, kTitle)) << caller.text(1, 23, 80);
  EXPECT_TRUE(callerShows(3, 1, "\\Harbour Keeper /")) << "[" << caller.text(1, 1, 80) << "]";
  EXPECT_TRUE(callerShows(61, 12, "\\   Juniper Vale/"));
  EXPECT_TRUE(localShows(26, 23, kTitle));

  shell.type("ahoy there");
  caller.type("hello sysop");
  EXPECT_TRUE(callerShows(1, 2, "ahoy there"));
  EXPECT_TRUE(callerShows(1, 13, "hello sysop"));
  EXPECT_TRUE(localShows(1, 2, "ahoy there"));
  EXPECT_TRUE(localShows(1, 13, "hello sysop"));
  EXPECT_EQ(local.attribute(1, 2), 0x0F);
  EXPECT_EQ(local.attribute(1, 13), 0x07);

  caller.type("\x1b");  // the caller cannot leave
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  caller.type("!");
  EXPECT_TRUE(callerShows(12, 13, "!"));

  shell.type("\x1b");  // the sysop's ESC ends the chat
  ASSERT_TRUE(menuOnBothScreens()) << caller.text(1, 10, 80);
  EXPECT_TRUE(eventually([&] {
    local.refresh();
    return caller.receive() && caller.text(26, 23, 28) != kTitle && local.text(26, 23, 28) != kTitle;
  }));

  // The menu works as before: the caller says goodbye and the shell ends in order.
  caller.type("g");
  caller.type("\r");
  EXPECT_EQ(shell.waitForExit(), 0);
}

}  // namespace

#endif
