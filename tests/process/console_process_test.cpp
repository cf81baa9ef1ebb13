// zyn-console under a pseudo-terminal. The shell's side of the socket is this test process,
// which offers the sysop socket as the shell does and draws a known screen.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/sysop_socket.h"
#include "support/console_pty.h"

namespace {

using sysop_console::PtyProgram;
using sysop_console::within;

void putText(int column, int row, const std::string& text, uint8_t attribute) {
  for (size_t i = 0; i < text.size(); ++i) {
    platform::textScreen().cells[platform::cellOffset(column + static_cast<int>(i), row)] = static_cast<uint8_t>(text[i]);
    platform::textScreen().cells[platform::cellOffset(column + static_cast<int>(i), row) + 1] = attribute;
  }
}

class ConsoleClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zyn-console-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    path = dir + "/node1.sock";
    platform::consoleReset();
    platform::keyboardReset();
    putText(30, 10, "\xC9\xCD Main menu \xCD\xBB", 0x1E);
    putText(1, 25, "T:300 \xB3Jane Caller", 0x70);
  }
  void TearDown() override {
    platform::closeSysopSocket();
    if (pairEnd >= 0) close(pairEnd);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  bool startConsole() { return console.start({ZYN_CONSOLE_BINARY, path}); }
  // The shell's waits, while the console's output is read.
  bool serveUntil(const std::function<bool()>& done, double seconds = 5) {
    return within(seconds, done, [&] {
      platform::serviceSysopSocket();
      platform::keyboardHasKey();
      console.pump(5);
    });
  }
  bool attached() {
    return serveUntil([&] { return console.screen.shows("Main menu") && console.screen.shows("T:300 │Jane Caller"); });
  }

  std::string dir, path;
  PtyProgram console;
  int pairEnd = -1;
};

TEST_F(ConsoleClientTest, AMissingSocketIsSaidPlainly) {
  ASSERT_TRUE(startConsole());
  EXPECT_EQ(console.finish(), 1);
  EXPECT_NE(console.output.find("no socket at " + path), std::string::npos) << console.output;
  EXPECT_FALSE(console.rawMode());
}

TEST_F(ConsoleClientTest, ASocketNobodyListensOnIsSaidPlainly) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
  ASSERT_TRUE(startConsole());
  EXPECT_EQ(console.finish(), 1);
  EXPECT_NE(console.output.find("nothing is listening"), std::string::npos) << console.output;
}

TEST_F(ConsoleClientTest, ShowsTheScreenRelaysKeysAndDetachesOnCtrlBracket) {
  ASSERT_TRUE(platform::openSysopSocket(path.c_str()));
  ASSERT_TRUE(startConsole());
  ASSERT_TRUE(attached()) << console.output;
  EXPECT_EQ(console.screen.differences(platform::textScreen()), "");
  EXPECT_TRUE(console.rawMode());

  console.type("\x1bOQx");  // F2, then x
  ASSERT_TRUE(serveUntil([] { return platform::keyboardCount() == 2; }));
  EXPECT_EQ(platform::keyboardPeek(0).scanCode, 0x3C);
  EXPECT_EQ(platform::keyboardPeek(1).character, 'x');

  putText(1, 25, "T:299", 0x70);
  ASSERT_TRUE(serveUntil([&] { return console.screen.shows("T:299"); }));

  console.type("\x1d");
  EXPECT_EQ(console.finish(), 0);
  EXPECT_NE(console.output.find("detached; the session goes on."), std::string::npos);
  EXPECT_NE(console.output.find("\x1b[?1049l"), std::string::npos) << "the alternate screen is left";
  EXPECT_FALSE(console.rawMode());
  EXPECT_TRUE(serveUntil([] { return !platform::sysopSocketAttached(); }));
  EXPECT_EQ(platform::keyboardCount(), 2) << "the detach key is not typed into the session";
}

TEST_F(ConsoleClientTest, ASecondSysopIsToldTheSocketIsTaken) {
  ASSERT_TRUE(platform::openSysopSocket(path.c_str()));
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  pairEnd = ends[1];
  ASSERT_TRUE(platform::attachSysopSocketClient(ends[0]));
  ASSERT_TRUE(startConsole());
  serveUntil([&] { return console.exited(); });
  EXPECT_EQ(console.finish(), 1);
  EXPECT_NE(console.output.find("refused: Another sysop is attached to this node"), std::string::npos)
      << console.output;
  EXPECT_EQ(console.output.find("\x1b[?1049"), std::string::npos) << "the terminal was never taken over";
  EXPECT_FALSE(console.rawMode());
}

TEST_F(ConsoleClientTest, TheEndOfTheSessionIsSaidAndTheTerminalGivenBack) {
  ASSERT_TRUE(platform::openSysopSocket(path.c_str()));
  ASSERT_TRUE(startConsole());
  ASSERT_TRUE(attached());
  platform::closeSysopSocket();
  EXPECT_EQ(console.finish(), 0);
  EXPECT_NE(console.output.find("the session has ended"), std::string::npos) << console.output;
  EXPECT_FALSE(console.rawMode());
}

TEST_F(ConsoleClientTest, ASignalGivesTheTerminalBack) {
  ASSERT_TRUE(platform::openSysopSocket(path.c_str()));
  ASSERT_TRUE(startConsole());
  ASSERT_TRUE(attached());
  ASSERT_TRUE(console.rawMode());
  console.signal(SIGTERM);
  EXPECT_EQ(console.finish(), 1);
  EXPECT_FALSE(console.rawMode());
  EXPECT_NE(console.output.find("\x1b[?1049l"), std::string::npos);
  EXPECT_TRUE(serveUntil([] { return !platform::sysopSocketAttached(); }));
}

TEST_F(ConsoleClientTest, SocatWithARawTerminalIsAConsoleToo) {
  const char* socat = "/usr/bin/socat";
  if (access(socat, X_OK) != 0) GTEST_SKIP() << "socat is not installed";
  ASSERT_TRUE(platform::openSysopSocket(path.c_str()));
  ASSERT_TRUE(console.start({socat, "-,raw,echo=0,escape=0x1d", "UNIX-CONNECT:" + path}));
  ASSERT_TRUE(attached()) << console.output;
  EXPECT_EQ(console.screen.differences(platform::textScreen()), "");
  console.type("\x1b[12~");
  ASSERT_TRUE(serveUntil([] { return platform::keyboardCount() == 1; }));
  EXPECT_EQ(platform::keyboardPeek(0).scanCode, 0x3C);
  console.type("\x1d");
  EXPECT_EQ(console.finish(), 0);
  EXPECT_TRUE(serveUntil([] { return !platform::sysopSocketAttached(); }));
}

}  // namespace
