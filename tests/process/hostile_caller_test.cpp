// Callers who do everything wrong, against the real zyn-menu over listen:: a megabyte of random
// bytes, a caller who never reads what is sent, and callers who leave in the middle of a telnet
// command. The node goes on supervising the session, ends cleanly when the line goes, and the
// host finds EXITINFO.BBS written back whole.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(20);

std::string fileText(const fs::path& path) {
  std::stringstream s;
  s << std::ifstream(path, std::ios::binary).rdbuf();
  return s.str();
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds patience = kPatience) {
  const auto deadline = Clock::now() + patience;
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A board with one menu whose items no key of a caller can turn into a hand-over or a program:
// only the line and the supervision can end the session. Its items either lead back to the menu
// itself (every Enter reloads it and sends its screen, a 4 KB picture, again), or are shown as
// "No access" to this caller (Enter does nothing at all).
constexpr const char* kBoardDescription = R"({
  "config": {"boardName": "Rough Water", "sysopName": "Keeper", "menuPath": "${BOARD}/menus/",
             "textPath": "${BOARD}/text/", "nodeDirectory": "${BOARD}/nodes/",
             "logFileName": "${BOARD}/logs/ZYN.LOG", "inactivitySeconds": INACTIVITY},
  "exitInfo": {"userName": "Storm Petrel", "security": 50, "minutesLeftField": 55, "minutesUsedToday": 5,
               "menuStack": ["MAIN"], "statusPage": 1},
  "limits": [{"limitsSecurity": 50, "dailyMinutes": 60}],
  "languages": [{"menuDirectory": "", "textDirectory": ""}],
  "menuDirectory": "menus",
  "menus": {
    "MAIN": {
      "header": {"normalForeground": 7, "normalBackground": 0, "highlightForeground": 15, "highlightBackground": 1},
      "settings": {"screen": "BIG", "idleThreshold": 400, "flashDelay": 20},
      "items": [
        {"type": 2, "data": "MAIN", "hotkey": "A", ACCESS, "column": 7, "row": 10, "width": 24, "displayText": "[A] Hold the line"},
        {"type": 2, "data": "MAIN", "hotkey": "B", ACCESS, "column": 7, "row": 11, "width": 24, "displayText": "[B] Bail the water"},
        {"type": 2, "data": "MAIN", "hotkey": "C", ACCESS, "column": 40, "row": 10, "width": 24, "displayText": "[C] Count the waves"}
      ]
    }
  },
  "files": [{"path": "logs/ZYN.LOG", "text": ""}]
})";

std::string bigScreen() {
  std::string s = "\x1b[0m\x1b[2J";
  for (int row = 1; row <= 24 && s.size() < 4096; ++row) {
    for (int block = 0; block < 10; ++block)
      s += "\x1b[" + std::to_string(30 + (row + block) % 8) + ";4" + std::to_string(block % 8) + "m\xB1\xB2WAVES ";
    if (row < 24) s += "\r\n";
  }
  return s.substr(0, 4096);
}

enum class Enter { kDoesNothing, kReloadsTheMenu };

class RoughBoard {
 public:
  RoughBoard(int inactivitySeconds, Enter enter) {
    char pattern[] = "/tmp/zyn-hostile-XXXXXX";
    root_ = mkdtemp(pattern);
    board = root_ / "board";
    node = root_ / "node1";
    std::string description = kBoardDescription;
    description.replace(description.find("INACTIVITY"), 10, std::to_string(inactivitySeconds));
    const std::string access =
        enter == Enter::kDoesNothing ? R"("minSecurity": 200, "showNoAccess": true)" : R"("minSecurity": 0)";
    for (size_t at; (at = description.find("ACCESS")) != std::string::npos;) description.replace(at, 6, access);
    std::ofstream(root_ / "board.json") << description;
    const std::string command =
        std::string(ZYN_FIXTURE_BINARY) + " " + (root_ / "board.json").string() + " " + board.string() + " 2>&1";
    ok = std::system(command.c_str()) == 0;
    if (!ok) return;
    fs::create_directories(board / "text");
    fs::create_directories(board / "nodes");
    std::ofstream(board / "text" / "BIG.ans", std::ios::binary) << bigScreen();
    fs::create_directories(node);
    fs::copy_file(board / "EXITINFO.BBS", node / "EXITINFO.BBS");
    struct stat st{};
    stat((node / "EXITINFO.BBS").c_str(), &st);
    exitInfoInode = st.st_ino;
  }
  ~RoughBoard() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::string log() const { return fileText(board / "logs" / "ZYN.LOG"); }

  // What the host finds after the node ended: EXITINFO.BBS put back whole (a new file renamed
  // over the old one), the activity file gone, nothing else left in the node's directory.
  void expectSessionWrittenBack() const {
    struct stat st{};
    ASSERT_EQ(stat((node / "EXITINFO.BBS").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 2363);
    EXPECT_NE(st.st_ino, exitInfoInode) << "EXITINFO.BBS was not written back";
    EXPECT_FALSE(fs::exists(board / "nodes" / "USERDOES.1"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(node)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"EXITINFO.BBS"});
  }

  bool ok = false;
  fs::path board, node;
  ino_t exitInfoInode = 0;

 private:
  fs::path root_;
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

// zyn-menu on the board, headless, its caller on listen:PORT.
class Node {
 public:
  Node(const RoughBoard& b, int port) {
    pid_ = fork();
    if (pid_ != 0) return;
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(b.node.c_str()) != 0) _exit(97);
    setenv("RA", b.board.c_str(), 1);
    setenv("ZYN_COM1", ("listen:127.0.0.1:" + std::to_string(port)).c_str(), 1);
    execl(ZYN_MENU_BINARY, ZYN_MENU_BINARY, "/B38400", "/P1", "/N1", static_cast<char*>(nullptr));
    _exit(98);
  }
  ~Node() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() {
    if (ended_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    ended_ = true;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  // The exit code, or -1 when the program did not end in time.
  int waitForExit(std::chrono::milliseconds patience = kPatience) {
    return eventually([&] { return !running(); }, patience) ? code_ : -1;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int code_ = -1;
};

// The caller's end of the line: a raw socket; what arrives is kept (telnet commands and all).
class Caller {
 public:
  ~Caller() { hangUp(); }
  // receiveBuffer > 0 makes the socket's receive window that small (a caller who never reads
  // then fills the node's transmit buffer soon).
  bool connect(int port, int receiveBuffer = 0) {
    return eventually([&] {
      fd_ = socket(AF_INET, SOCK_STREAM, 0);
      if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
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
  // Reads what has arrived; false once the node has closed the line.
  bool receive() {
    char buffer[65536];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return true;
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      received.append(buffer, static_cast<size_t>(n));
    }
  }
  bool sees(const std::string& text) {
    return eventually([&] { return receive() && received.find(text) != std::string::npos; });
  }
  void send(const std::string& bytes) {
    if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) ADD_FAILURE();
  }
  // Sends all of `bytes`, reading what the node sends meanwhile so that it never waits on us;
  // false if the line closed first.
  bool sendReading(const std::string& bytes) {
    size_t at = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (at < bytes.size() && Clock::now() < deadline) {
      pollfd p{fd_, POLLIN | POLLOUT, 0};
      poll(&p, 1, 100);
      if ((p.revents & POLLIN) && !receive()) return false;
      if (p.revents & (POLLERR | POLLHUP)) return false;
      if (!(p.revents & POLLOUT)) continue;
      const ssize_t n = ::send(fd_, bytes.data() + at, std::min<size_t>(bytes.size() - at, 16384),
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (n > 0) at += static_cast<size_t>(n);
    }
    return at == bytes.size();
  }
  void hangUp() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  std::string received;

 private:
  int fd_ = -1;
};

const std::string kFirstItemLit = "\x1b[10;7f\x1b[1;37;44m No access";
const std::string kWatchdogLogLine = "ZYN-DOOR :  user inactivety whatchdoc";

TEST(HostileCaller, MegabyteOfRandomBytesThenTheWatchdogStillEndsTheSession) {
  RoughBoard b(4, Enter::kDoesNothing);
  ASSERT_TRUE(b.ok);
  const int port = freePort();
  Node node(b, port);
  Caller caller;
  ASSERT_TRUE(caller.connect(port));
  ASSERT_TRUE(caller.sees(kFirstItemLit));

  std::mt19937 random(20260101);
  std::string flood(1 << 20, '\0');
  for (char& c : flood) c = static_cast<char>(random() & 0xFF);
  ASSERT_TRUE(caller.sendReading(flood)) << "the node closed the line during the flood";
  EXPECT_TRUE(node.running());

  // Four seconds without a key after the last one it read: the watchdog, a supervision check,
  // must still be running to end the session.
  // The node reads the flood at its own pace (the kernel took it at once); then the silence.
  EXPECT_TRUE(eventually([&] { return !caller.receive(); }, std::chrono::seconds(120)))
      << "the node never closed the line";
  EXPECT_NE(caller.received.find("WAKE UP!"), std::string::npos);
  EXPECT_EQ(node.waitForExit(), 0);
  EXPECT_NE(b.log().find(kWatchdogLogLine), std::string::npos);
  b.expectSessionWrittenBack();
}

TEST(HostileCaller, NeverReadsThenHangsUp) {
  RoughBoard b(3, Enter::kReloadsTheMenu);
  ASSERT_TRUE(b.ok);
  const int port = freePort();
  Node node(b, port);
  Caller caller;
  ASSERT_TRUE(caller.connect(port, 4096));
  // A screenful for every Enter, and no byte of it read: the node's transmit buffer fills.
  for (int i = 0; i < 400; ++i) caller.send("\r");
  // The node is stuck sending, yet its supervision runs between the retries: with no key read
  // for three seconds the watchdog goes off.
  EXPECT_TRUE(eventually([&] { return b.log().find(kWatchdogLogLine) != std::string::npos; }))
      << "no supervision while the transmit buffer was full";
  EXPECT_TRUE(node.running());
  caller.hangUp();
  EXPECT_EQ(node.waitForExit(std::chrono::seconds(10)), 0);
  b.expectSessionWrittenBack();
}

struct CutCommand {
  const char* name;
  std::string bytes;
};

TEST(HostileCaller, LeavesInTheMiddleOfATelnetCommand) {
  const CutCommand cases[] = {
      {"after IAC", "\xff"},
      {"after IAC WILL", "\xff\xfb"},
      {"inside a subnegotiation", std::string("\xff\xfa\x18\x00xterm", 9)},
      {"after IAC inside a subnegotiation", std::string("\xff\xfa\x18\x00vt\xff", 7)},
  };
  for (const CutCommand& c : cases) {
    SCOPED_TRACE(c.name);
    RoughBoard b(300, Enter::kDoesNothing);
    ASSERT_TRUE(b.ok);
    const int port = freePort();
    Node node(b, port);
    Caller caller;
    ASSERT_TRUE(caller.connect(port));
    ASSERT_TRUE(caller.sees(kFirstItemLit));
    caller.send(c.bytes);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    caller.hangUp();
    EXPECT_EQ(node.waitForExit(std::chrono::seconds(10)), 0);
    b.expectSessionWrittenBack();
  }
}

}  // namespace
