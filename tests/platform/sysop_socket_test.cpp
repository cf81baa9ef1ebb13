// The sysop socket: a sysop attached through a socket pair (or the real socket in a temporary
// directory) sees the local screen drawn by libvterm and types into the keyboard buffer; clients
// that misbehave never hold the program up.
#include "platform/sysop_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/fake/fake_clock.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/render.h"
#include "platform/terminal.h"
#include "support/sysop_console_screen.h"

namespace platform {
namespace {

using sysop_console::SysopScreen;

// A screen with colours, blink, box drawing and a status line on row 25.
void drawSample() {
  // Every test starts from this same screen: reset, three coloured lines, then a status row
  // written straight into the cell bytes with attribute 0x70.
  consoleReset();
  consoleSetAttribute(0x1E);
  consoleWrite("\xC9\xCD\xCD Main menu \xCD\xCD\xBB\r\n");
  consoleSetAttribute(0x8C);
  consoleWrite("blinking red\r\n");
  consoleSetAttribute(0x0A);
  consoleWrite("\x01 smiley \xB0\xB1\xB2\xDB");
  const std::string status = "T:300 \xB3Jane Caller           \xB3Somewhere";
  for (size_t i = 0; i < status.size(); ++i) {
    textScreen().cells[cellOffset(static_cast<int>(i) + 1, 25)] = static_cast<uint8_t>(status[i]);
    textScreen().cells[cellOffset(static_cast<int>(i) + 1, 25) + 1] = 0x70;
  }
}

// Changes only cell bytes and never the cursor, so the next flush carries just these cells.
void putText(int column, int row, const std::string& text, uint8_t attribute) {
  for (size_t i = 0; i < text.size(); ++i) {
    textScreen().cells[cellOffset(column + static_cast<int>(i), row)] = static_cast<uint8_t>(text[i]);
    textScreen().cells[cellOffset(column + static_cast<int>(i), row) + 1] = attribute;
  }
}

// Everything the peer can read now; `closed` tells whether the shell closed its end.
std::string readAvailable(int fd, bool* closed = nullptr) {
  std::string bytes;
  char buffer[8192];
  if (closed) *closed = false;
  for (;;) {
    // MSG_DONTWAIT makes this return whatever is already queued and never block; 0 means the shell
    // closed its end, and an error such as EAGAIN ends the read.
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0 && closed) *closed = true;
    return bytes;
  }
}

void send(int fd, const std::string& bytes) {
  // MSG_NOSIGNAL turns a closed peer into a failed send rather than a SIGPIPE that would kill the
  // test, and the whole string must go in one call.
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

std::vector<KeyPair> keysInBuffer() {
  std::vector<KeyPair> keys;
  // Peeking leaves the buffer as it was, so later reads see the same keys.
  keyboardHasKey();  // pumps the sources
  for (int i = 0; i < keyboardCount(); ++i) keys.push_back(keyboardPeek(i));
  return keys;
}

int connectTo(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed address and the length minus one keep sun_path terminated; a longer path is cut
  // short.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// lstat does not follow a symlink, so only a socket at the path itself counts; the mode keeps
// permission, setuid, setgid and sticky bits.
bool isSocketFile(const std::string& path, mode_t* mode = nullptr) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return false;
  if (mode) *mode = info.st_mode & 07777;
  return S_ISSOCK(info.st_mode);
}

class SysopSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake clock goes in before anything reads the time, and the keyboard starts empty with no
    // other key source.
    setClock(&clock);
    setKeySource(nullptr);
    keyboardReset();
    drawSample();
    // mkdtemp rewrites the X characters in place, so the pattern then holds the created directory.
    char pattern[] = "/tmp/zyn-sysop-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    path = dir + "/node1.sock";
  }
  void TearDown() override {
    // The shell lets go of its socket and client before the test's peer ends close; later cleanup
    // errors are ignored so teardown never fails a test.
    closeSysopSocket();
    for (int fd : peers) close(fd);
    keyboardReset();
    setClock(nullptr);
    std::error_code ignored;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir, ignored);
  }

  // A sysop attached through a socket pair; returns the sysop's end.
  int attachPair(int sendBufferBytes = 0) {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // ends[0] goes to the shell and ends[1] is the sysop's end; a small send buffer on the shell's
    // side fills after a few kilobytes.
    if (sendBufferBytes > 0) setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &sendBufferBytes, sizeof sendBufferBytes);
    EXPECT_TRUE(attachSysopSocketClient(ends[0]));
    peers.push_back(ends[1]);
    return ends[1];
  }

  FakeClock clock;
  std::string dir, path;
  std::vector<int> peers;
};

TEST_F(SysopSocketTest, AttachingPaintsTheWholeScreenStatusLineIncluded) {
  int sysop = attachPair();
  SysopScreen seen;
  seen.feed(readAvailable(sysop));
  // An empty difference means every cell and attribute arrived.
  EXPECT_EQ(seen.differences(textScreen()), "");
  // The status line's 0xB3 divider arrives as the box character │.
  EXPECT_TRUE(seen.shows("T:300 │Jane Caller"));
  int column = 0, row = 0;
  seen.cursor(column, row);
  EXPECT_EQ(column, textScreen().cursorColumn);
  EXPECT_EQ(row, textScreen().cursorRow);
}

TEST_F(SysopSocketTest, OnlyChangesFollowAndNothingWhenNothingChanged) {
  int sysop = attachPair();
  SysopScreen seen;
  seen.feed(readAvailable(sysop));

  // A flush with nothing changed sends zero bytes.
  flushSysopSocket();
  EXPECT_EQ(readAvailable(sysop), "");

  putText(1, 25, "T:299", 0x70);
  putText(30, 12, "Goodbye", 0x4F);
  flushSysopSocket();
  std::string change = readAvailable(sysop);
  // Two short runs plus their moves and colours stay far below a full frame.
  EXPECT_LT(change.size(), 60u) << "a few cells changed, not the screen";
  seen.feed(change);
  EXPECT_EQ(seen.differences(textScreen()), "");
}

TEST_F(SysopSocketTest, TypedKeysAreDecodedIntoTheKeyboardBuffer) {
  int sysop = attachPair();
  // Eleven bytes make four keys: a CSI key, a plain letter, Escape followed by a letter, and an
  // arrow sequence. Extended keys carry character 0.
  send(sysop, "\x1b[12~a\x1bh\x1b[B");
  std::vector<KeyPair> keys = keysInBuffer();
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].character, 0);
  EXPECT_EQ(keys[0].scanCode, 0x3C);  // F2
  EXPECT_EQ(keys[1].character, 'a');
  EXPECT_EQ(keys[2].character, 0);
  EXPECT_EQ(keys[2].scanCode, 0x23);  // Alt-H
  EXPECT_EQ(keys[3].scanCode, 0x50);  // Down
}

TEST_F(SysopSocketTest, ALoneEscapeIsTheEscapeKeyAfterAPause) {
  int sysop = attachPair();
  send(sysop, "\x1b");
  EXPECT_TRUE(keysInBuffer().empty());
  // After 5 units the lone escape is still held as a possible sequence start; by 11 it is given up
  // and delivered as Escape.
  clock.advance(5);
  EXPECT_TRUE(keysInBuffer().empty());
  clock.advance(6);
  std::vector<KeyPair> keys = keysInBuffer();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].character, 0x1B);
  EXPECT_EQ(keys[0].scanCode, 0x01);
}

TEST_F(SysopSocketTest, KeysBeyondTheBufferWaitInTheSocket) {
  int sysop = attachPair();
  send(sysop, std::string(40, 'x'));
  // The buffer takes 16 keys and the rest stay unread in the socket; each reset frees room, so 40
  // arrive as 16, 16 and 8.
  EXPECT_EQ(keysInBuffer().size(), 16u);
  keyboardReset();
  EXPECT_EQ(keysInBuffer().size(), 16u);
  keyboardReset();
  EXPECT_EQ(keysInBuffer().size(), 8u);
  EXPECT_TRUE(sysopSocketAttached());
}

TEST_F(SysopSocketTest, ASecondSysopIsTurnedAwayWithOneLine) {
  int first = attachPair();
  readAvailable(first);
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  peers.push_back(ends[1]);
  // Turning the second client away sends kSysopSocketBusyText and closes that end, leaving the
  // first client attached.
  EXPECT_FALSE(attachSysopSocketClient(ends[0]));
  bool closed = false;
  EXPECT_EQ(readAvailable(ends[1], &closed), kSysopSocketBusyText);
  EXPECT_TRUE(closed);
  // The first one still watches and types.
  EXPECT_TRUE(sysopSocketAttached());
  putText(1, 10, "still here", 0x07);
  flushSysopSocket();
  EXPECT_NE(readAvailable(first).find("still here"), std::string::npos);
  send(first, "k");
  EXPECT_EQ(keysInBuffer().size(), 1u);
}

TEST_F(SysopSocketTest, GarbageTypesNoMoreThanKeysAndLeavesTheConsoleWorking) {
  int sysop = attachPair();
  std::mt19937 random(13);
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>(random() & 0xFF);
  // The tail adds an overlong number, a run of empty parameters, repeated brackets, two bytes
  // invalid in UTF-8 and a UTF-8 lead byte with nothing after it.
  garbage += "\x1b[99999999999999999999;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;~\x1b[[[[[[\xff\xfe\xc3";
  // The program reads what arrives, as a waiting screen does.
  auto readKeys = [] {
    for (int i = 0; i < 2000; ++i)
      while (keyboardHasKey()) keyboardReadByte();
  };
  // Sent in 64-byte pieces, so sequences split across reads.
  for (size_t at = 0; at < garbage.size(); at += 64) {
    send(sysop, garbage.substr(at, 64));
    readKeys();
  }
  // Moving the clock on ends any escape still waiting to complete.
  clock.advance(20);
  readKeys();
  ASSERT_TRUE(sysopSocketAttached());

  // A single plain key decoded alone after the garbage shows no decoder state was left behind.
  keyboardReset();
  send(sysop, "z");
  std::vector<KeyPair> keys = keysInBuffer();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].character, 'z');
  readAvailable(sysop);
  // The earlier output was thrown away, so a fresh SysopScreen needs a repaint of the whole screen
  // to match.
  repaintSysopSocket();
  flushSysopSocket();
  SysopScreen seen;
  seen.feed(readAvailable(sysop));
  EXPECT_EQ(seen.differences(textScreen()), "");
}

TEST_F(SysopSocketTest, ASilentSysopStaysAttachedAndTypesNothing) {
  int sysop = attachPair();
  SysopScreen seen;
  for (int i = 0; i < 50; ++i) {
    // Only the countdown changes each round, and output traffic alone must never produce keys.
    putText(1, 25, "T:" + std::to_string(300 - i) + " ", 0x70);
    flushSysopSocket();
    EXPECT_TRUE(keysInBuffer().empty());
    seen.feed(readAvailable(sysop));
  }
  EXPECT_TRUE(sysopSocketAttached());
  EXPECT_EQ(seen.differences(textScreen()), "");
}

TEST_F(SysopSocketTest, AConsoleThatNeverReadsHoldsNothingUpAndCatchesUpWhenItDrains) {
  int sysop = attachPair(4096);
  // One full paint's length is the yardstick for what 200 unread frames would cost.
  const size_t fullFrame = renderScreen(nullptr, textScreen()).size();
  constexpr int kFrames = 200;
  // Every frame changes every cell; nobody reads. Each flush must return at once.
  for (int frame = 0; frame < kFrames; ++frame) {
    for (int row = 1; row <= 25; ++row)
      putText(1, row, std::string(80, static_cast<char>('A' + frame % 26)), static_cast<uint8_t>(frame % 7 + 1));
    flushSysopSocket();
  }
  ASSERT_TRUE(sysopSocketAttached());
  putText(20, 12, " the last frame ", 0x4E);

  SysopScreen seen;
  size_t received = 0;
  // Each round reads, feeds and flushes again so the shell can send what it held back. The loop
  // stops once a round reads nothing and nothing more is waiting, or after 1000 rounds.
  for (int round = 0; round < 1000; ++round) {
    std::string bytes = readAvailable(sysop);
    received += bytes.size();
    seen.feed(bytes);
    flushSysopSocket();
    pollfd p{sysop, POLLIN, 0};
    if (bytes.empty() && poll(&p, 1, 0) == 0) break;
  }
  EXPECT_EQ(seen.differences(textScreen()), "");
  // Less than a quarter of 200 full frames arriving means most frames were skipped, yet the final
  // screen still matches.
  EXPECT_LT(received, fullFrame * kFrames / 4) << "frames the console could not take were skipped";
}

TEST_F(SysopSocketTest, ADisconnectInTheMiddleOfASequenceTypesNothing) {
  int sysop = attachPair();
  // An unfinished sequence; after the close it must never become a key, even once its timeout has
  // passed.
  send(sysop, "\x1b[1");
  EXPECT_TRUE(keysInBuffer().empty());
  close(sysop);
  peers.clear();
  // Pumping the sources is where the shell sees the closed connection.
  keysInBuffer();
  EXPECT_FALSE(sysopSocketAttached());
  clock.advance(50);
  EXPECT_TRUE(keysInBuffer().empty());

  // The next sysop starts afresh with the whole screen.
  int next = attachPair();
  SysopScreen seen;
  seen.feed(readAvailable(next));
  EXPECT_EQ(seen.differences(textScreen()), "");
}

TEST_F(SysopSocketTest, AConsoleThatVanishesWhileDrawnIsDetached) {
  int sysop = attachPair();
  // The peer is gone before any flush, so writing the change fails and the client is detached.
  close(sysop);
  peers.clear();
  putText(1, 1, "changed", 0x07);
  flushSysopSocket();
  EXPECT_FALSE(sysopSocketAttached());
}

TEST_F(SysopSocketTest, TheSocketTakesOneSysopAndIsRemovedWhenClosed) {
  ASSERT_TRUE(openSysopSocket(path.c_str()));
  EXPECT_EQ(sysopSocketProblem(), "");
  mode_t mode = 0;
  ASSERT_TRUE(isSocketFile(path, &mode));
  // Only the owner may read or write the socket file.
  EXPECT_EQ(mode, 0600u);

  int first = connectTo(path);
  ASSERT_GE(first, 0);
  peers.push_back(first);
  // Accepts the pending connection and paints the whole screen to it.
  serviceSysopSocket();
  EXPECT_TRUE(sysopSocketAttached());
  SysopScreen seen;
  seen.feed(readAvailable(first));
  EXPECT_EQ(seen.differences(textScreen()), "");

  int second = connectTo(path);
  ASSERT_GE(second, 0);
  peers.push_back(second);
  serviceSysopSocket();
  bool closed = false;
  EXPECT_EQ(readAvailable(second, &closed), kSysopSocketBusyText);
  EXPECT_TRUE(closed);

  putText(1, 24, "last words", 0x07);
  // Closing sends the pending change and the sequence that leaves the alternate screen, then
  // closes the client and removes the socket file.
  closeSysopSocket();
  EXPECT_FALSE(isSocketFile(path));
  std::string last = readAvailable(first, &closed);
  EXPECT_NE(last.find("last words"), std::string::npos);
  EXPECT_NE(last.find("\x1b[?1049l"), std::string::npos) << "the sysop's terminal is given back";
  EXPECT_TRUE(closed);
}

TEST_F(SysopSocketTest, ASocketLeftByAnEndedRunIsReplaced) {
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(stale);  // bound, never listened: nobody answers there
  // A bound socket file that nobody listens on does not stop opening, and the new socket accepts a
  // sysop.
  EXPECT_TRUE(openSysopSocket(path.c_str()));
  int sysop = connectTo(path);
  ASSERT_GE(sysop, 0);
  peers.push_back(sysop);
  serviceSysopSocket();
  EXPECT_TRUE(sysopSocketAttached());
}

// A logger that refuses lines until logReady is set, so the test can see a refused problem line
// held back and offered again.
std::vector<std::string> loggedLines;
bool logReady = false;
bool logLine(const char* text) {
  if (!logReady) return false;
  loggedLines.push_back(text);
  return true;
}

TEST_F(SysopSocketTest, UnsafeOrTakenPlacesAreRefusedAndTheReasonLogged) {
  struct Case {
    const char* what;
    std::string path;
    std::string reason;
  };
  // Directories writable by everyone, by everyone with the sticky bit, and by the group; each must
  // be refused.
  const std::string open = dir + "/open", sticky = dir + "/sticky", group = dir + "/group",
                    taken = dir + "/taken.sock";
  std::filesystem::create_directory(open);
  std::filesystem::create_directory(sticky);
  std::filesystem::create_directory(group);
  chmod(open.c_str(), 0777);
  chmod(sticky.c_str(), 01777);
  chmod(group.c_str(), 0770);
  const std::string plainFile = dir + "/notes.txt";
  { FILE* f = fopen(plainFile.c_str(), "w"); fputs("keep me", f); fclose(f); }
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, taken.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Bound and listening, so a connect there is answered, which marks the place as taken.
  ASSERT_EQ(listen(listener, 4), 0);

  const Case cases[] = {
      {"world-writable directory", open + "/node1.sock", "is writable by everyone"},
      {"world-writable sticky directory", sticky + "/node1.sock", "is writable by everyone"},
      {"group-writable directory", group + "/node1.sock", "is writable by its group"},
      {"missing directory", dir + "/nowhere/node1.sock", "does not exist"},
      {"a file in the way", plainFile, "not a socket"},
      {"another program's socket", taken, "another program is listening"},
      {"too long", dir + "/" + std::string(120, 'n'), "longer than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    loggedLines.clear();
    logReady = false;
    EXPECT_FALSE(openSysopSocket(c.path.c_str(), logLine));
    EXPECT_FALSE(sysopSocketListening());
    EXPECT_NE(sysopSocketProblem().find(c.reason), std::string::npos) << sysopSocketProblem();
    EXPECT_TRUE(loggedLines.empty());
    // The log takes the line once it can, and only once.
    serviceSysopSocket();
    logReady = true;
    serviceSysopSocket();
    serviceSysopSocket();
    ASSERT_EQ(loggedLines.size(), 1u);
    EXPECT_EQ(loggedLines[0], sysopSocketProblem());
  }
  // Refused places are left as found: no socket in the open directory, the seven-byte file intact,
  // the other listener's socket still present.
  EXPECT_FALSE(isSocketFile(open + "/node1.sock"));
  EXPECT_TRUE(std::filesystem::is_regular_file(plainFile));
  EXPECT_EQ(std::filesystem::file_size(plainFile), 7u);
  EXPECT_TRUE(isSocketFile(taken)) << "another program's socket is left alone";
  close(listener);
}

TEST_F(SysopSocketTest, TheSocketFileIsGoneAfterTheProcessExits) {
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The ready pipe reports whether opening worked; the go pipe holds the child until the parent
    // has seen the socket file, and exit code 3 means a pipe failed.
    setExitHandler(nullptr);
    char byte = openSysopSocket(path.c_str()) ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(3);
    processExit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  EXPECT_TRUE(isSocketFile(path));
  ASSERT_EQ(write(go[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(isSocketFile(path));
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

// A sysop terminal and a socket console side by side: both show the same screen, and keys from
// either reach the one keyboard buffer.
TEST_F(SysopSocketTest, ATerminalAndASocketConsoleSeeTheSameScreen) {
  int master = -1, slave = -1;
  // 25 rows by 80 columns, the size of the screen.
  winsize size{25, 80, 0, 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(master);
    // A new session with the pty's slave as controlling terminal and as stdin, stdout and stderr.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
    if (slave > 2) close(slave);
    setExitHandler(nullptr);
    // The fake clock from SetUp came across the fork and nothing advances it here, so the child
    // goes back to the real clock and idle.
    setClock(nullptr);
    setIdle(nullptr);
    drawSample();
    consoleGotoXY(1, 5);
    consoleWrite("keys: ");
    if (!openSysopSocket(path.c_str()) || !openSysopTerminal(false)) _exit(2);
    // Echoes each typed byte for up to 1000 quanta. A 0 byte starts an extended key whose second
    // byte is dropped, 'q' exits with 0, and running out of quanta exits with 4.
    for (int quanta = 0; quanta < 1000; ++quanta) {
      idle().waitQuantum();
      while (keyboardHasKey()) {
        uint8_t b = keyboardReadByte();
        if (b == 'q') processExit(0);
        if (b != 0) consoleWrite(static_cast<char>(b));
        else keyboardReadByte();
      }
    }
    processExit(4);
  }
  close(slave);

  SysopScreen local, remote;
  auto pumpBoth = [&](int socketFd, int ms) {
    // poll ignores a negative descriptor, so passing -1 watches the terminal alone.
    pollfd fds[2] = {{master, POLLIN, 0}, {socketFd, POLLIN, 0}};
    if (poll(fds, 2, ms) <= 0) return;
    char buffer[8192];
    if (fds[0].revents & POLLIN) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) local.feed(std::string_view(buffer, static_cast<size_t>(n)));
    }
    if (socketFd >= 0 && (fds[1].revents & POLLIN)) {
      ssize_t n = recv(socketFd, buffer, sizeof buffer, 0);
      if (n > 0) remote.feed(std::string_view(buffer, static_cast<size_t>(n)));
    }
  };
  // Five seconds for each step at most.
  auto within = [](auto done, auto step) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      step();
    }
  };
  // The socket is offered before the terminal is painted.
  within([&] { return local.shows("Main menu"); }, [&] { pumpBoth(-1, 20); });
  ASSERT_TRUE(local.shows("Main menu"));
  int sysop = connectTo(path);
  ASSERT_GE(sysop, 0);
  peers.push_back(sysop);
  within([&] { return remote.shows("Main menu"); }, [&] { pumpBoth(sysop, 20); });
  ASSERT_TRUE(remote.shows("Main menu"));

  ASSERT_EQ(write(master, "a", 1), 1);
  send(sysop, "b");
  // Keys from the terminal and the socket may reach the buffer in either order.
  auto typed = [](const SysopScreen& s) { return s.shows("keys: ab") || s.shows("keys: ba"); };
  within([&] { return typed(local) && typed(remote); }, [&] { pumpBoth(sysop, 20); });
  EXPECT_TRUE(typed(local));
  EXPECT_TRUE(typed(remote));
  // Both views must agree row by row, not just on the typed text.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(local.rowText(row), remote.rowText(row)) << "row " << row;

  ASSERT_EQ(write(master, "q", 1), 1);
  int status = 0;
  // The child should exit with 0 on 'q'; after five seconds it is killed so the test never hangs.
  bool reaped = within([&] { return waitpid(pid, &status, WNOHANG) == pid; }, [&] { pumpBoth(sysop, 20); });
  if (!reaped) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A normal exit removes the socket file.
  EXPECT_FALSE(isSocketFile(path));
  close(master);
}

}  // namespace
}  // namespace platform
