// Callers who do everything wrong, against the real zyn-menu over listen:: a megabyte of random
// bytes, a caller who never reads what is sent, and callers who leave in the middle of a telnet
// command. The node goes on supervising the session, ends cleanly when the line goes, and the
// host finds EXITINFO.BBS written back whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/menu_process.h"

namespace {

namespace fs = std::filesystem;
using process_support::Clock;
using process_support::eventually;
using process_support::kPatience;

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

class RoughBoard : public process_support::TempDirectory {
 public:
  RoughBoard(int inactivitySeconds, Enter enter) : TempDirectory("zyn-hostile") {
    if (root.empty()) return;
    board = root / "board";
    node = root / "node1";
    std::string description = kBoardDescription;
    description.replace(description.find("INACTIVITY"), 10, std::to_string(inactivitySeconds));
    const std::string access =
        enter == Enter::kDoesNothing ? R"("minSecurity": 200, "showNoAccess": true)" : R"("minSecurity": 0)";
    for (size_t at; (at = description.find("ACCESS")) != std::string::npos;) description.replace(at, 6, access);
    std::ofstream(root / "board.json") << description;
    ok = process_support::writeBoard(root / "board.json", board);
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
  std::string log() const { return process_support::fileText(board / "logs" / "ZYN.LOG"); }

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
};

// zyn-menu on the board, headless, its caller on listen:PORT.
class Node : public process_support::MenuProcess {
 public:
  Node(const RoughBoard& b, int port) {
    startHeadless(b.node, b.board, {"/B38400", "/P1", "/N1"}, {process_support::listenOn(port)});
  }
};

// The caller's end of the line: a raw socket; what arrives is kept (telnet commands and all).
class Caller {
 public:
  ~Caller() { hangUp(); }
  // receiveBuffer > 0 makes the socket's receive window that small (a caller who never reads
  // then fills the node's transmit buffer soon).
  bool connect(int port, int receiveBuffer = 0) {
    return eventually([&] { return (fd_ = process_support::connectLoopback(port, receiveBuffer)) >= 0; });
  }
  // Reads what has arrived; false once the node has closed the line.
  bool receive() {
    return process_support::receiveWaiting(fd_, [&](std::string_view bytes) { received += bytes; });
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
  const int port = process_support::freePort();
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
  EXPECT_EQ(node.waitForExit(kPatience), 0);
  EXPECT_NE(b.log().find(kWatchdogLogLine), std::string::npos);
  b.expectSessionWrittenBack();
}

TEST(HostileCaller, NeverReadsThenHangsUp) {
  RoughBoard b(3, Enter::kReloadsTheMenu);
  ASSERT_TRUE(b.ok);
  const int port = process_support::freePort();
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
    const int port = process_support::freePort();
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
