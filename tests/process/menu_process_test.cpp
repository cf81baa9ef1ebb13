// The real zyn-menu on the demo board, as a new user would meet it: in a local session on a
// pseudo-terminal (the sysop's keys, the local screen read back through the screen dump) and
// with a telnet caller over listen: (the caller's screen drawn by libvterm). Main menu, a move,
// a submenu and back, and the goodbye item handed to the host.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef ZYN_HAVE_VTERM
#include <vterm.h>
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(15);

std::string fileText(const fs::path& path) {
  std::stringstream s;
  s << std::ifstream(path, std::ios::binary).rdbuf();
  return s.str();
}

// The demo board written afresh by the fixture writer into a temporary directory, and the
// node's working directory with the caller's EXITINFO.BBS, as the host leaves them.
class DemoBoard {
 public:
  DemoBoard() {
    char pattern[] = "/tmp/zyn-process-XXXXXX";
    root_ = mkdtemp(pattern);
    board = root_ / "board";
    node = root_ / "node1";
    const std::string command = std::string(ZYN_FIXTURE_BINARY) + " " + ZYN_SOURCE_DIR + "/demo/board.json " +
                                board.string() + " 2>&1";
    ok = std::system(command.c_str()) == 0;
    fs::create_directories(node);
    if (ok) fs::copy_file(board / "EXITINFO.BBS", node / "EXITINFO.BBS");
  }
  ~DemoBoard() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    std::stringstream s(fileText(board / "logs" / "ZYN.LOG"));
    for (std::string l; std::getline(s, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      // "> dd-Mon hh:mm:ss RA01 " comes first: the text after it is what the test knows.
      lines.push_back(l.size() > 23 ? l.substr(23) : l);
    }
    return lines;
  }

  bool ok = false;
  fs::path board, node;

 private:
  fs::path root_;
};

// A running zyn-menu: its pid, the descriptor the test reads it through (the pty master, or
// none), and its end.
class Shell {
 public:
  ~Shell() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Under a pseudo-terminal, which becomes the sysop console.
  void startOnPty(const DemoBoard& b, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    winsize size{25, 80, 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) exec(b, args, env);
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  // Without a terminal: nobody at the console.
  void startHeadless(const DemoBoard& b, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      exec(b, args, env);
    }
  }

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

  // The exit code, or -1 when the program did not end in time.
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
  [[noreturn]] static void exec(const DemoBoard& b, const std::vector<std::string>& args,
                                const std::vector<std::string>& env) {
    if (chdir(b.node.c_str()) != 0) _exit(97);
    setenv("RA", b.board.c_str(), 1);
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(ZYN_MENU_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ZYN_MENU_BINARY, argv.data());
    _exit(98);
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
};

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return false;
}

// The goodbye item's hand-over, as the host finds it afterwards.
void expectHandedOver(const DemoBoard& b, const std::vector<std::string>& browsed) {
  const std::string handOver = fileText(b.board / "menus" / "ZHAND1.mnu");
  ASSERT_EQ(handOver.size(), 3u * 464u);
  EXPECT_EQ(handOver.substr(464 + 131, 2), "\x01;") << "the item's text is \";\"";
  EXPECT_EQ(handOver.substr(464 + 267, 2), std::string("\x01\x01", 2)) << "the automatic hotkey";
  EXPECT_EQ(handOver[464], '\x0A') << "the goodbye item's type";
  std::vector<std::string> expected;
  for (const std::string& name : browsed) expected.push_back("ZYN-menu  : Browsing '" + name + "'");
  expected.push_back("ZYN-menu  : MENUTYPE 10 DATA :");
  EXPECT_EQ(b.logLines(), expected);
  EXPECT_FALSE(fs::exists(b.node / "USERDOES.1"));
  EXPECT_FALSE(fs::exists(b.board / "nodes" / "USERDOES.1"));
}

// ---- Local session on a pseudo-terminal ----

// The lightbar backgrounds of the demo's menus: main, files, lounge (PC colour numbers).
constexpr int kBlue = 1, kGreen = 2, kMagenta = 5;

// The local screen as the program last dumped it.
struct LocalScreen {
  std::string cells;
  std::string text(int column, int row, int count) const {
    std::string s;
    for (int i = 0; i < count && cells.size() >= 4000; ++i) s += cells[((row - 1) * 80 + column - 1 + i) * 2];
    return s;
  }
  int attribute(int column, int row) const {
    return cells.size() >= 4000 ? static_cast<uint8_t>(cells[((row - 1) * 80 + column - 1) * 2 + 1]) : -1;
  }
  // The text at (column, row) shown in the lightbar colours: white on the menu's background.
  bool highlighted(int column, int row, const std::string& expected, int background) const {
    return text(column, row, static_cast<int>(expected.size())) == expected &&
           attribute(column, row) == (0x0F | background << 4);
  }
};

TEST(MenuProcess, LocalSessionOnThePseudoTerminal) {
  DemoBoard b;
  ASSERT_TRUE(b.ok);
  const fs::path dump = b.node / "screen.dump";
  Shell shell;
  shell.startOnPty(b, {"/L", "/N1"}, {"ZYN_SCREEN_DUMP=" + dump.string()});
  // The dump signal is only sent once the program has its handlers: after the first log line.
  ASSERT_TRUE(eventually([&] {
    shell.drain();
    return !b.logLines().empty();
  }));
  LocalScreen screen;
  auto shows = [&](int column, int row, const std::string& text, int background = kBlue) {
    return eventually([&] {
      shell.drain();
      kill(shell.pid(), SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      screen.cells = fileText(dump);
      return screen.highlighted(column, row, text, background);
    });
  };

  EXPECT_TRUE(shows(7, 10, "[F] The file harbour")) << screen.text(1, 10, 80);
  shell.type("\x1b[B");
  EXPECT_TRUE(shows(7, 11, "[L] The lounge"));
  EXPECT_NE(screen.attribute(7, 10), 0x1F);
  shell.type("f");
  EXPECT_TRUE(shows(7, 10, "[F] The file harbour"));
  shell.type("\r");
  EXPECT_TRUE(shows(7, 10, "[1] Tide tables and charts", kGreen));
  shell.type("q");
  EXPECT_TRUE(shows(7, 15, "[Q] Back on deck", kGreen));
  shell.type("\r");
  EXPECT_TRUE(shows(7, 10, "[F] The file harbour"));
  shell.type("g");
  EXPECT_TRUE(shows(42, 14, "[G] Goodbye, Juniper"));
  shell.type("\r");
  EXPECT_EQ(shell.waitForExit(), 0);
  expectHandedOver(b, {"MAIN", "FILES", "MAIN"});
}

// ---- A telnet caller ----

#ifdef ZYN_HAVE_VTERM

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
  std::string text(int column, int row, int count) const {
    std::string s;
    for (int i = 0; i < count; ++i) {
      VTermScreenCell c;
      vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1 + i}, &c);
      s += c.chars[0] ? static_cast<char>(c.chars[0]) : ' ';
    }
    return s;
  }
  bool highlighted(int column, int row, const std::string& expected, int background) const {
    constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    return text(column, row, static_cast<int>(expected.size())) == expected && VTERM_COLOR_IS_INDEXED(&c.bg) &&
           c.bg.indexed.idx == kPcToAnsi[background];
  }
  const std::string& received() const { return bytes_; }

 private:
  // IAC commands and sub-negotiations are the line's business, not the screen's.
  void take(uint8_t b) {
    switch (state_) {
      case State::Data:
        if (b == 255) {
          state_ = State::Command;
          return;
        }
        break;
      case State::Command:
        if (b == 255) break;  // IAC IAC: one FFh of data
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

TEST(MenuProcess, TelnetCallerOverListen) {
  DemoBoard b;
  ASSERT_TRUE(b.ok);
  const int port = freePort();
  Shell shell;
  shell.startHeadless(b, {"/B38400", "/P1", "/N1"}, {"ZYN_COM1=listen:127.0.0.1:" + std::to_string(port)});
  TelnetCaller caller;
  ASSERT_TRUE(caller.connect(port));
  auto shows = [&](int column, int row, const std::string& text, int background = kBlue) {
    return eventually([&] { return caller.receive() && caller.highlighted(column, row, text, background); });
  };

  ASSERT_TRUE(shows(7, 10, "[F] The file harbour")) << caller.text(1, 10, 80);
  // The decorations of the main menu: a logo picture, the prompt scroller, the random line.
  EXPECT_NE(caller.text(56, 2, 20), std::string(20, ' '));
  EXPECT_TRUE(eventually([&] { return caller.receive() && caller.text(6, 19, 60).find("the tide is turning") != std::string::npos; }));
  EXPECT_NE(caller.text(4, 22, 72), std::string(72, ' '));
  // Idle for a while, an item other than the selected one flashes.
  const size_t before = caller.received().size();
  EXPECT_TRUE(eventually([&] {
    caller.receive();
    const std::string later = caller.received().substr(before);
    return later.find("\x1b[11;7f") != std::string::npos || later.find("\x1b[12;7f") != std::string::npos ||
           later.find("\x1b[13;7f") != std::string::npos || later.find("\x1b[11;42f") != std::string::npos ||
           later.find("\x1b[14;42f") != std::string::npos;
  }));

  caller.type("\x1b[B");
  EXPECT_TRUE(shows(7, 11, "[L] The lounge"));
  caller.type("l");
  caller.type("\r");
  EXPECT_TRUE(shows(7, 10, "[W] Who is warming up here", kMagenta));
  EXPECT_EQ(caller.text(7, 12, 20).find("private pier"), std::string::npos) << "hidden from this caller";
  caller.type("q");
  caller.type("\r");
  EXPECT_TRUE(shows(7, 10, "[F] The file harbour"));
  caller.type("g");
  caller.type("\r");
  EXPECT_TRUE(eventually([&] { return !caller.receive(); })) << "the line is closed";
  EXPECT_NE(caller.received().find("ZYN-Menu "), std::string::npos) << "the closing banner";
  EXPECT_EQ(shell.waitForExit(), 0);
  expectHandedOver(b, {"MAIN", "LOUNGE", "MAIN"});
}

#endif

}  // namespace
