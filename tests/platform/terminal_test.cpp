// The sysop terminal on a real pseudo-terminal: a forked child opens it as the program does, the
// test plays the sysop on the master side.
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/process.h"

namespace platform {
namespace {

class SysopTerminalTest : public ::testing::Test {
 protected:
  // Starts child() with the pty's slave as its controlling terminal, stdin, stdout and stderr.
  void start(const std::function<void()>& child) {
    winsize size{25, 80, 0, 0};
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      close(master_);
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      if (slave_ > 2) close(slave_);
      child();
      _exit(99);
    }
  }
  void TearDown() override {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  // Reads the child's output until it contains text after what was found before (or five
  // seconds pass).
  bool waitFor(const std::string& text) {
    for (int waited = 0; waited < 5000; waited += 20) {
      size_t at = output_.find(text, searched_);
      if (at != std::string::npos) {
        searched_ = at + text.size();
        return true;
      }
      drain(20);
    }
    return false;
  }
  void drain(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) > 0) {
      char buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) output_.append(buffer, static_cast<size_t>(n));
    }
  }
  void type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  int finish() {
    int status = 0;
    for (int waited = 0; waited < 5000; waited += 10) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        drain(0);
        return status;
      }
      drain(10);  // the child must never block on its output
    }
    ADD_FAILURE() << "child did not end";
    return -1;
  }
  void expectTerminalRestored() {
    termios t{};
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_lflag & ISIG);
    EXPECT_NE(output_.find("\x1b[?1049l"), std::string::npos);
  }

  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string output_;
  size_t searched_ = 0;
};

// The child side: the screen reads HELLO, the terminal is opened, keys are awaited.
void openWithHello() {
  consoleReset();
  consoleWrite("HELLO");
  if (!openSysopTerminal(false)) _exit(98);
}

int readKeyCode() {
  while (!keyboardHasKey()) idle().waitQuantum();
  uint8_t c = keyboardReadByte();
  return c ? c : 256 + keyboardReadByte();
}

TEST_F(SysopTerminalTest, DrawsReadsKeysRepaintsAndRestores) {
  start([] {
    openWithHello();
    int first = readKeyCode();
    int second = readKeyCode();
    consoleWrite("BYE");
    processExit(first == 256 + 72 && second == 'x' ? 0 : 1);
  });
  ASSERT_TRUE(waitFor("\x1b[?1049h"));
  ASSERT_TRUE(waitFor("HELLO"));
  winsize bigger{30, 100, 0, 0};
  ioctl(master_, TIOCSWINSZ, &bigger);  // the child gets SIGWINCH and paints everything again
  ASSERT_TRUE(waitFor("\x1b[2J"));
  ASSERT_TRUE(waitFor("HELLO"));
  type("\x1b[A");
  type("x");
  int status = finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(output_.find("BYE"), std::string::npos);  // drawn at exit
  expectTerminalRestored();
}

TEST_F(SysopTerminalTest, LoneEscapeAfterAPause) {
  start([] {
    openWithHello();
    processExit(readKeyCode() == 27 ? 0 : 1);
  });
  ASSERT_TRUE(waitFor("HELLO"));
  type("\x1b");
  int status = finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SysopTerminalTest, RestoredWhenASignalEndsTheProgram) {
  start([] {
    openWithHello();
    for (;;) idle().waitQuantum();
  });
  ASSERT_TRUE(waitFor("HELLO"));
  kill(pid_, SIGQUIT);
  int status = finish();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGQUIT);
  expectTerminalRestored();
}

TEST_F(SysopTerminalTest, KeysLeftAtExitAreHandedOnOrCountedAsDropped) {
  start([] {
    openWithHello();
    while (keyboardCount() < 3) {
      keyboardHasKey();
      idle().waitQuantum();
    }
    processExit(handOverPendingKeys());
  });
  ASSERT_TRUE(waitFor("HELLO"));
  type("ab\x1b[B");
  int status = finish();
  ASSERT_TRUE(WIFEXITED(status));
  int dropped = WEXITSTATUS(status);
  // What the next program on the terminal would read.
  termios raw{};
  tcgetattr(slave_, &raw);
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(slave_, TCSANOW, &raw);
  char buffer[16];
  ssize_t n = read(slave_, buffer, sizeof buffer);
  std::string handed = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
  if (dropped == 0) EXPECT_EQ(handed, "ab\x1b[B");
  else EXPECT_EQ(dropped, 3) << "handed on: " << handed;
}

TEST(SysopTerminalHeadlessTest, NotOpenedWithoutATerminalOrWithTheCallerOnStdio) {
  // The test's own stdin is not a terminal under ctest; either way the caller on stdio wins.
  EXPECT_FALSE(openSysopTerminal(true));
  EXPECT_FALSE(sysopTerminalActive());
}

TEST(SysopTerminalHeadlessTest, KeysLeftWithoutATerminalAreDropped) {
  keyboardReset();
  keyboardPush(KeyPair{0, 0x23});  // Alt-H, as a local hangup leaves it for the host
  keyboardPush(KeyPair{'y', 0x15});
  EXPECT_EQ(handOverPendingKeys(), 2);
  EXPECT_EQ(keyboardCount(), 0);
  EXPECT_EQ(handOverPendingKeys(), 2);  // asked again at exit: the same answer
}

}  // namespace
}  // namespace platform
