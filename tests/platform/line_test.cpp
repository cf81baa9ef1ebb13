// Each backend of the caller's line over a real socket pair or pseudo-terminal pair.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/idle.h"
#include "platform/line.h"
#include "platform/posix/line_backends.h"
#include "platform/posix/line_fd.h"
#include "platform/process.h"
#include "tests/support/loopback.h"

using platform::Line;
using platform::LineSetting;

namespace {

const std::string IAC = "\xFF";

// Reads what the peer got, until `want` bytes or the time is up.
std::string receive(int fd, size_t want, int milliseconds = 2000) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, want - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

void transmit(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Reads `count` characters from the line, waiting for them to arrive.
std::string readFromLine(Line& line, size_t count) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    if (line.charReady())
      got += static_cast<char>(line.readChar());
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return got;
}

bool carrierGoneWithin2s(Line& line) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!line.carrier()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool sawEndOfFile(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 2000) <= 0) return false;
  char c;
  return read(fd, &c, 1) == 0;
}

// Sends, then polls for input as the program does once it has drawn: what the line gathered
// goes out then.
int sendAll(Line& line, const std::string& bytes) {
  const int taken = line.sendBlock(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  line.charReady();
  return taken;
}

// The records that have arrived on a SOCK_SEQPACKET socket within `milliseconds`: one per write
// the line made.
std::vector<std::string> writesReceived(int fd, int milliseconds = 200) {
  std::vector<std::string> writes;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, milliseconds) > 0) {
    char buffer[65536];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    writes.emplace_back(buffer, static_cast<size_t>(n));
    milliseconds = 50;
  }
  return writes;
}

const std::string kTelnetOpening = IAC + "\xFB" + '\0' + IAC + "\xFD" + '\0' + IAC + "\xFB\x03" + IAC + "\xFB\x01";

struct SocketPair {
  int ours = -1, peer = -1;
  SocketPair() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ours = fds[0];
    peer = fds[1];
  }
  ~SocketPair() {
    if (ours >= 0) close(ours);
    if (peer >= 0) close(peer);
  }
  void closePeer() {
    close(peer);
    peer = -1;
  }
};

std::unique_ptr<Line> lineFor(const std::string& value) {
  setenv("ZYN_COM9", value.c_str(), 1);
  auto line = platform::makeLineForPort(9);
  unsetenv("ZYN_COM9");
  return line;
}

}  // namespace

TEST(LineSetting, ValuesOfTheVariable) {
  struct {
    const char* value;
    int port;
    LineSetting::Kind kind;
    const char* path;
    int fd;
    bool telnet, utf8;
    const char* address;
    int tcpPort;
  } table[] = {
      {nullptr, 1, LineSetting::kDevice, "/dev/ttyS0", -1, false, false, "", 0},
      {nullptr, 3, LineSetting::kDevice, "/dev/ttyS2", -1, false, false, "", 0},
      {"", 2, LineSetting::kDevice, "/dev/ttyS1", -1, false, false, "", 0},
      {nullptr, 0, LineSetting::kNone, "", -1, false, false, "", 0},
      {"/dev/ttyUSB0", 1, LineSetting::kDevice, "/dev/ttyUSB0", -1, false, false, "", 0},
      {"/dev/ttyUSB0:utf8", 1, LineSetting::kDevice, "/dev/ttyUSB0", -1, false, true, "", 0},
      {":utf8", 2, LineSetting::kDevice, "/dev/ttyS1", -1, false, true, "", 0},
      {"stdio", 1, LineSetting::kStdio, "", -1, false, false, "", 0},
      {"stdio:utf8", 1, LineSetting::kStdio, "", -1, false, true, "", 0},
      {"fd:5", 1, LineSetting::kFd, "", 5, false, false, "", 0},
      {"fd:12:telnet", 1, LineSetting::kFd, "", 12, true, false, "", 0},
      {"fd:12:telnet:utf8", 1, LineSetting::kFd, "", 12, true, true, "", 0},
      {"fd:", 1, LineSetting::kNone, "", -1, false, false, "", 0},
      {"fd:x", 1, LineSetting::kNone, "", -1, false, false, "", 0},
      {"fd:-3", 1, LineSetting::kNone, "", -1, false, false, "", 0},
      {"fd:99999999999", 1, LineSetting::kNone, "", -1, false, false, "", 0},
      {"fd:4:ssh", 1, LineSetting::kNone, "", -1, false, false, "", 0},
      {"listen:2323", 1, LineSetting::kListen, "", -1, true, false, "127.0.0.1", 2323},
      {"listen:0.0.0.0:23", 1, LineSetting::kListen, "", -1, true, false, "0.0.0.0", 23},
      {"listen:[::1]:2323:utf8", 1, LineSetting::kListen, "", -1, true, true, "[::1]", 2323},
      {"listen:0", 1, LineSetting::kNone, "", -1, false, false, "", 0},
      {"listen:65536", 1, LineSetting::kNone, "", -1, false, false, "", 0},
      {"listen::23", 1, LineSetting::kNone, "", -1, false, false, "", 0},
      {"listen:", 1, LineSetting::kNone, "", -1, false, false, "", 0},
  };
  for (const auto& row : table) {
    LineSetting s = platform::parseLineSetting(row.value, row.port);
    const std::string what = row.value ? row.value : "(unset)";
    EXPECT_EQ(s.kind, row.kind) << what;
    if (s.kind != row.kind || s.kind == LineSetting::kNone) continue;
    EXPECT_EQ(s.path, row.path) << what;
    EXPECT_EQ(s.fd, row.fd) << what;
    EXPECT_EQ(s.telnet, row.telnet) << what;
    EXPECT_EQ(s.utf8, row.utf8) << what;
    EXPECT_EQ(s.address, row.address) << what;
    EXPECT_EQ(s.tcpPort, row.tcpPort) << what;
  }
  EXPECT_EQ(lineFor("fd:x"), nullptr);
}

TEST(LineBackends, OpeningsThatFailReportFailure) {
  EXPECT_FALSE(lineFor("/nonexistent/ttyZ")->init());
  EXPECT_FALSE(lineFor("fd:987654")->init());              // no such descriptor
  EXPECT_FALSE(lineFor("listen:not.an.address:2323")->init());
}

TEST(SerialLine, RawBytesBothWaysOverPtyAndCarrierLostWhenTheOtherSideCloses) {
  int master, slave;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  auto line = lineFor(name);
  ASSERT_TRUE(line->init());
  close(slave);
  EXPECT_TRUE(line->carrier());
  // Nothing is cooked: no signals, no flow control, no CR/LF changes, all 8 bits.
  const std::string special("\x03\r\x11\x13\x7F\xFF\x80\n\x04", 9);
  transmit(master, special);
  EXPECT_EQ(readFromLine(*line, special.size()), special);
  EXPECT_EQ(sendAll(*line, "a\nb\xFF"), 4);
  EXPECT_EQ(receive(master, 4), "a\nb\xFF");
  line->setDtr(false);  // a pseudo-terminal has no modem lines: nothing happens
  line->setDtr(true);
  EXPECT_TRUE(line->carrier());
  close(master);
  EXPECT_TRUE(carrierGoneWithin2s(*line));
  EXPECT_EQ(line->readChar(), 0);  // does not wait for a caller who is gone
}

TEST(StdioLine, TerminalIsRawWhileOpenAndRestoredAfter) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  tcgetattr(slave, &before);
  ASSERT_TRUE(before.c_lflag & ECHO);
  const int out = dup(slave);  // like stdin and stdout: one open terminal, two descriptors
  {
    auto line = platform::makeStdioLine(slave, out, false);
    ASSERT_TRUE(line->init());
    termios during{};
    tcgetattr(slave, &during);
    EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(fcntl(slave, F_GETFL) & O_NONBLOCK);
    transmit(master, "k\r");
    EXPECT_EQ(readFromLine(*line, 2), "k\r");
    EXPECT_EQ(sendAll(*line, "\x1B[2J\xDB"), 5);
    EXPECT_EQ(receive(master, 5), "\x1B[2J\xDB");
    EXPECT_EQ(receive(master, 1, 50), "");  // and no echo of what was typed
  }
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_FALSE(fcntl(slave, F_GETFL) & O_NONBLOCK);
  EXPECT_FALSE(fcntl(out, F_GETFL) & O_NONBLOCK);
  close(out);
  close(slave);
  close(master);
}

TEST(StdioLine, EndOfInputIsCarrierLossAndDtrLowClosesTheLine) {
  SocketPair a;
  auto line = platform::makeStdioLine(a.ours, a.ours, false);
  ASSERT_TRUE(line->init());
  transmit(a.peer, "hi");
  EXPECT_EQ(readFromLine(*line, 2), "hi");
  line->setDtr(false);
  EXPECT_TRUE(sawEndOfFile(a.peer));
  EXPECT_FALSE(line->carrier());
  EXPECT_GE(fcntl(a.ours, F_GETFL), 0);  // still taken (by /dev/null), never reused by a file

  SocketPair b;
  auto other = platform::makeStdioLine(b.ours, b.ours, false);
  ASSERT_TRUE(other->init());
  b.closePeer();
  EXPECT_TRUE(carrierGoneWithin2s(*other));
}

TEST(SocketLine, RawBytesBothWaysAndShutdownOnDtrLow) {
  SocketPair s;
  auto line = lineFor("fd:" + std::to_string(s.ours));
  ASSERT_TRUE(line->init());
  EXPECT_EQ(line->programFd(), s.ours);
  const std::string bytes("\xFF\xFB\x01\r\0x", 6);  // raw: telnet-looking bytes are data
  transmit(s.peer, bytes);
  EXPECT_EQ(readFromLine(*line, 6), bytes);
  EXPECT_EQ(sendAll(*line, bytes), 6);
  EXPECT_EQ(receive(s.peer, 6), bytes);
  line->setDtr(false);
  EXPECT_TRUE(sawEndOfFile(s.peer));
  EXPECT_FALSE(line->carrier());
}

TEST(SocketLine, WriteToAVanishedPeerIsCarrierLossNotACrash) {
  SocketPair s;
  auto line = lineFor("fd:" + std::to_string(s.ours));
  ASSERT_TRUE(line->init());
  s.closePeer();
  const std::string text(200, 'x');
  // Taken and dropped: a sender never retries into a dead line.
  EXPECT_EQ(sendAll(*line, text), 200);
  EXPECT_EQ(sendAll(*line, text), 200);
  EXPECT_FALSE(line->carrier());
}

TEST(SocketLine, TelnetAsksForCharacterModeAtOnceDoublesFFAndAnswersNegotiation) {
  SocketPair s;
  auto line = lineFor("fd:" + std::to_string(s.ours) + ":telnet");
  ASSERT_TRUE(line->init());
  // As on listen:, before anything else and without waiting for the client: WILL BINARY,
  // DO BINARY, WILL SGA, WILL ECHO.
  EXPECT_EQ(receive(s.peer, 12), kTelnetOpening);
  EXPECT_EQ(sendAll(*line, "a\xFF" "b"), 3);  // counted in the caller's bytes
  EXPECT_EQ(receive(s.peer, 4), "a\xFF\xFF" "b");
  transmit(s.peer, "x" + IAC + IAC + "y\r\n" + IAC + "\xFD\x18" + "z");
  EXPECT_EQ(readFromLine(*line, 4), "x\xFFy\r");
  EXPECT_EQ(readFromLine(*line, 1), "z");
  EXPECT_EQ(receive(s.peer, 3), IAC + "\xFC\x18");  // WONT TERMINAL-TYPE
}

// A screen handed over a byte at a time (as a saved screen is redrawn cell by cell) leaves in one
// write when the program next looks for input, on every kind of line.
TEST(LineBackends, ADrawingLeavesInOneWriteAtTheNextPoll) {
  const struct {
    const char* what;
    const char* suffix;  // after "fd:N"; nullptr: the stdio line on the socket
    std::string opening;
  } cases[] = {
      {"raw socket", "", ""},
      {"telnet socket", ":telnet", kTelnetOpening},
      {"UTF-8 socket", ":utf8", ""},
      {"standard input and output", nullptr, ""},
  };
  std::string drawing = "\x1b[0m\x1b[2J\x1b[H";
  for (int cell = 0; cell < 1919; ++cell) drawing += static_cast<char>('a' + cell % 26);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    std::unique_ptr<Line> line = c.suffix ? lineFor("fd:" + std::to_string(fds[0]) + c.suffix)
                                          : platform::makeStdioLine(fds[0], fds[0], false);
    ASSERT_TRUE(line->init());
    if (!c.opening.empty()) {
      EXPECT_EQ(writesReceived(fds[1]), std::vector<std::string>{c.opening});
    }
    for (char b : drawing) ASSERT_EQ(line->sendBlock(reinterpret_cast<const uint8_t*>(&b), 1), 1);
    line->carrier();  // the check after every piece sent does not write
    line->charReady();
    EXPECT_EQ(writesReceived(fds[1]), std::vector<std::string>{drawing});
    line.reset();
    close(fds[0]);
    close(fds[1]);
  }
}

TEST(SocketLine, WhatWasGatheredGoesOutBeforeTheProgramWaitsAndBeforeAHangUp) {
  SocketPair s;
  auto line = lineFor("fd:" + std::to_string(s.ours));
  ASSERT_TRUE(line->init());
  ASSERT_EQ(line->sendBlock(reinterpret_cast<const uint8_t*>("drawn"), 5), 5);
  platform::idle().waitQuantum();
  EXPECT_EQ(receive(s.peer, 5), "drawn");
  // The last words before a hang-up: the purge and the lowered DTR that follow do not lose them.
  ASSERT_EQ(line->sendBlock(reinterpret_cast<const uint8_t*>("WAKE UP!"), 8), 8);
  line->purgeOutput();
  line->setDtr(false);
  EXPECT_EQ(receive(s.peer, 8), "WAKE UP!");
  EXPECT_TRUE(sawEndOfFile(s.peer));
}

TEST(SocketLine, SendNeverBlocksAndCountsSourceBytes) {
  SocketPair s;
  auto line = lineFor("fd:" + std::to_string(s.ours) + ":telnet");
  ASSERT_TRUE(line->init());
  ASSERT_EQ(receive(s.peer, 12), kTelnetOpening);
  const std::string ffs(255, '\xFF');
  long taken = 0;
  int refusals = 0;
  for (int i = 0; i < 100000 && refusals == 0; ++i) {
    int n = sendAll(*line, ffs);
    ASSERT_GE(n, 0);
    taken += n;
    if (n == 0) ++refusals;
  }
  ASSERT_EQ(refusals, 1);  // the peer never read: the line filled up and said so
  // The peer drains; polling the line sends what is still in its own buffer.
  std::string got;
  for (int i = 0; i < 2000 && got.size() < static_cast<size_t>(taken) * 2; ++i) {
    line->charReady();
    got += receive(s.peer, static_cast<size_t>(taken) * 2 - got.size(), 5);
  }
  EXPECT_EQ(got.size(), static_cast<size_t>(taken) * 2);
  EXPECT_EQ(got.find_first_not_of('\xFF'), std::string::npos);
}

TEST(SocketLine, BytesTakenBeforeTheExitStillReachTheCaller) {
  SocketPair s;
  auto line = lineFor("fd:" + std::to_string(s.ours) + ":telnet");
  ASSERT_TRUE(line->init());
  ASSERT_EQ(receive(s.peer, 12), kTelnetOpening);
  const std::string ffs(255, '\xFF');
  long taken = 0;
  for (int i = 0; i < 100000; ++i) {
    int n = sendAll(*line, ffs);
    taken += n;
    if (n == 0) break;
  }
  // The caller reads on while the program ends.
  std::string got;
  std::thread caller([&] { got = receive(s.peer, static_cast<size_t>(taken) * 2); });
  dynamic_cast<platform::FdLine&>(*line).finish();
  caller.join();
  EXPECT_EQ(got.size(), static_cast<size_t>(taken) * 2);
}

TEST(SocketLine, Utf8BothWays) {
  SocketPair s;
  auto line = lineFor("fd:" + std::to_string(s.ours) + ":utf8");
  ASSERT_TRUE(line->init());
  EXPECT_EQ(sendAll(*line, "\xC9\xCD\xBB" "A\x1B[0m\xE1\xFF"), 10);
  const std::string drawn = "╔═╗A\x1B[0mß\xC2\xA0";
  EXPECT_EQ(receive(s.peer, drawn.size()), drawn);
  // é, € (not in code page 437), ☺ (its code is a control key here), β typed for ß, x,
  // then é cut across two writes.
  transmit(s.peer, "é€☺βx\xC3");
  EXPECT_EQ(readFromLine(*line, 3), "\x82\xE1x");
  EXPECT_FALSE(line->charReady());
  transmit(s.peer, "\xA9\xFF" "q");  // the rest of é; a byte no UTF-8 has
  EXPECT_EQ(readFromLine(*line, 2), "\x82q");
}

TEST(SocketLine, PurgeInputDropsWhatArrived) {
  SocketPair s;
  auto line = lineFor("fd:" + std::to_string(s.ours));
  ASSERT_TRUE(line->init());
  transmit(s.peer, "typed ahead");
  ASSERT_EQ(readFromLine(*line, 1), "t");
  line->purgeInput();
  EXPECT_FALSE(line->charReady());
  transmit(s.peer, "n");
  EXPECT_EQ(readFromLine(*line, 1), "n");
}

TEST(SocketLine, SuspendHandsTheProgramABlockingDescriptor) {
  SocketPair s;
  auto line = lineFor("fd:" + std::to_string(s.ours));
  ASSERT_TRUE(line->init());
  EXPECT_TRUE(fcntl(s.ours, F_GETFL) & O_NONBLOCK);
  line->suspend();
  EXPECT_FALSE(fcntl(s.ours, F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(line->carrier());
  line->resume();
  EXPECT_TRUE(fcntl(s.ours, F_GETFL) & O_NONBLOCK);
  transmit(s.peer, "back");
  EXPECT_EQ(readFromLine(*line, 4), "back");
}

TEST(SocketLine, HangupSignalMeansCarrierLost) {
  SocketPair s;
  auto line = lineFor("fd:" + std::to_string(s.ours));
  ASSERT_TRUE(line->init());
  platform::installSignalHandlers(true);
  raise(SIGHUP);
  EXPECT_FALSE(line->carrier());
  platform::clearSignalState();
  EXPECT_TRUE(line->carrier());
  signal(SIGHUP, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

namespace {

// The test's telnet caller: connects as soon as the line listens.
struct TelnetClient {
  int fd = -1;
  std::thread thread;
  explicit TelnetClient(int port, int receiveBuffer = 0) {
    thread = std::thread([this, port, receiveBuffer] {
      for (int i = 0; i < 2000 && fd < 0; ++i) {
        fd = loopback::connectLoopback(port, receiveBuffer);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  int connected() {
    if (thread.joinable()) thread.join();
    return fd;
  }
  ~TelnetClient() {
    connected();
    if (fd >= 0) close(fd);
  }
};

}  // namespace

TEST(ListenLine, OneTelnetCallerNegotiatedEightBitCleanWithServerEcho) {
  const int port = loopback::freePort();
  TelnetClient client(port);
  auto line = lineFor("listen:" + std::to_string(port));
  ASSERT_TRUE(line->init());
  int c = client.connected();
  ASSERT_GE(c, 0);
  // WILL BINARY, DO BINARY, WILL SGA, WILL ECHO.
  EXPECT_EQ(receive(c, 12), kTelnetOpening);
  // The client agrees (no answers due), says what it would like, types, and sends FFh.
  transmit(c, IAC + "\xFD" + '\0' + IAC + "\xFB" + '\0' + IAC + "\xFD\x03" + IAC + "\xFD\x01" +
                  IAC + "\xFB\x1F" + "ok" + IAC + IAC + "\r" + '\0');
  EXPECT_EQ(readFromLine(*line, 4), "ok\xFF\r");
  EXPECT_EQ(receive(c, 3), IAC + "\xFE\x1F");  // DONT NAWS, and nothing for the agreements
  EXPECT_EQ(sendAll(*line, "\xDB\xFF"), 2);
  EXPECT_EQ(receive(c, 3), "\xDB\xFF\xFF");
  EXPECT_LT(loopback::connectLoopback(port), 0);  // one caller: nobody else gets in
  EXPECT_TRUE(line->init());      // the port opened again keeps its caller
  EXPECT_TRUE(line->carrier());
  line->setDtr(false);
  EXPECT_TRUE(sawEndOfFile(c));
  EXPECT_FALSE(line->carrier());
}

TEST(ListenLine, CallerLeavingIsCarrierLoss) {
  const int port = loopback::freePort();
  TelnetClient client(port);
  auto line = lineFor("listen:127.0.0.1:" + std::to_string(port) + ":utf8");
  ASSERT_TRUE(line->init());
  int c = client.connected();
  ASSERT_GE(c, 0);
  receive(c, 12);
  EXPECT_EQ(sendAll(*line, "\xB0"), 1);
  EXPECT_EQ(receive(c, 3), "░");
  shutdown(c, SHUT_RDWR);
  EXPECT_TRUE(carrierGoneWithin2s(*line));
}

TEST(ListenLine, EndingWithTypedAheadBytesUnreadStillDeliversTheLastScreen) {
  const int port = loopback::freePort();
  int small = 16384;
  TelnetClient client(port, small);  // a slow line: little room on the caller's side
  auto line = lineFor("listen:" + std::to_string(port));
  ASSERT_TRUE(line->init());
  int c = client.connected();
  ASSERT_GE(c, 0);
  receive(c, 12);
  setsockopt(line->programFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  transmit(c, "typed ahead, never read");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // it has arrived
  // The last screen fills the way to the caller, who reads it slowly.
  std::string screen;
  const std::string block(255, 'G');
  for (int i = 0; i < 100000; ++i) {
    int n = sendAll(*line, block);
    if (n == 0) break;
    screen += block.substr(0, static_cast<size_t>(n));
  }
  std::string got;
  std::thread caller([&] {
    for (int i = 0; i < 4000 && got.size() < screen.size(); ++i) {
      std::string piece = receive(c, std::min<size_t>(512, screen.size() - got.size()), 100);
      if (piece.empty()) break;
      got += piece;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  dynamic_cast<platform::FdLine&>(*line).finish();
  line.reset();  // the process ends: the connection closes
  caller.join();
  EXPECT_EQ(got.size(), screen.size());
}
