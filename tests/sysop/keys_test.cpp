/*
 * Tests GetKey against a fake serial line and simulated local keypresses. It checks that caller
 * ANSI and NUL-prefixed sequences become key codes, and times the wait after a lone Escape. It
 * also covers the Ctrl-O hook from either side, and local hotkeys that change the status page,
 * minutes left and activity time. The fixture installs the fake line, puts the session in remote
 * mode on port 1 and sets known minute counts before each test; TearDown uninstalls the line.
 */
#include "platform/fake/fake_line.h"
#include "support/harness.h"
#include "sysop/sysop.h"

namespace {

class Keys : public SessionHarness {
 protected:
  void SetUp() override {
    SessionHarness::SetUp();
    platform::useFakeLine(&line);
    session.localMode = false;
    session.comPort = 1;
    ASSERT_TRUE(fossilInit(1));
    // Thirty minutes left and ten used today are the starting numbers the PgUp and PgDn test
    // counts from.
    config.setInactivitySeconds(300);
    exitInfo.setMinutesLeftField(30);
    exitInfo.setMinutesUsedToday(10);
  }
  void TearDown() override {
    platform::useFakeLine(nullptr);
    SessionHarness::TearDown();
  }
  platform::FakeLine line;
};

struct CallerCase {
  const char* name;
  std::string bytes;
  int key;
};

TEST_F(Keys, CallerSequencesTable) {
  const CallerCase cases[] = {
      {"plain letter", "a", 'a'},
      {"cursor up", "\x1b[A", kKeyUp},
      {"cursor down", "\x1b[B", kKeyDown},
      {"cursor right", "\x1b[C", kKeyRight},
      {"cursor left", "\x1b[D", kKeyLeft},
      {"home", "\x1b[H", kKeyHome},
      {"end", "\x1b[K", kKeyEnd},
      {"unknown final is the key itself", "\x1b[Z", 'Z'},
      {"ESC then a letter drops the ESC", "\x1bq", 'q'},
      {"NUL then scan code", std::string("\0H", 2), kKeyUp},
      {"DEL", "\x7f", kKeyDel},
      {"lone ESC", "\x1b", 27},
      {"ESC [ alone", "\x1b[", '['},
      {"lone NUL", std::string("\0", 1), 0},
  };
  for (const CallerCase& c : cases) {
    SCOPED_TRACE(c.name);
    line.type(c.bytes);
    EXPECT_EQ(GetKey(), c.key);
    EXPECT_FALSE(lastKeyLocal);
    // Each sequence must be consumed whole, or a leftover byte would be read as the next case's
    // key.
    EXPECT_TRUE(line.pendingInput().empty());
  }
}

TEST_F(Keys, LoneEscapeWaitsHalfASecond) {
  line.type("\x1b");
  long before = idle.quanta();
  EXPECT_EQ(GetKey(), 27);
  // The lone Escape is returned only after the wait, which must stay within 50 to 60 idle quanta.
  EXPECT_GE(idle.quanta() - before, 50);
  EXPECT_LE(idle.quanta() - before, 60);
}

TEST_F(Keys, CtrlOFromEitherSideOpensWhosOnline) {
  // The hook is a lambda without captures, so the counter is static and reset here for each run.
  static int opened = 0;
  opened = 0;
  sessionHooks().whosOnline = [] { ++opened; };
  line.type("\x0f");
  EXPECT_EQ(GetKey(), kKeyNone);
  pressLocal(0x0f, 0x18);
  EXPECT_EQ(GetKey(), kKeyNone);
  EXPECT_TRUE(lastKeyLocal);
  EXPECT_EQ(opened, 2);
}

TEST_F(Keys, LocalKeysWithTheHostFilesLoaded) {
  loadRecordsInMemory();
  pressLocal(0, 72);  // Up: not a hotkey, passes through
  EXPECT_EQ(GetKey(), kKeyUp);
  EXPECT_TRUE(lastKeyLocal);
  pressLocal(0, 63);  // F5
  EXPECT_EQ(GetKey(), kKeyNone);
  EXPECT_EQ(host.exitInfo->statusPage(), 5);
  pressLocal('x', 0x2d);
  EXPECT_EQ(GetKey(), 'x');
}

TEST_F(Keys, LocalKeysBeforeTheHostFilesAreLoaded) {
  pressLocal(0, 72);
  // With the host records not loaded, an extended local key yields no key at all, while a plain
  // character still passes through.
  EXPECT_EQ(GetKey(), kKeyNone);
  pressLocal(0, 63);
  EXPECT_EQ(GetKey(), kKeyNone);
  pressLocal('x', 0x2d);
  EXPECT_EQ(GetKey(), 'x');
}

TEST_F(Keys, PageUpAndDownMoveTwoMinutesAndNeverWrap) {
  loadRecordsInMemory();
  startSupervisionClocks();
  // Each PgUp adds two minutes left and takes two from today's used time, so 30 becomes 34 and 10
  // becomes 6; PgDn from 1 stops at 0.
  pressLocal(0, 73);
  pressLocal(0, 73);
  EXPECT_EQ(GetKey(), kKeyNone);
  EXPECT_EQ(GetKey(), kKeyNone);
  EXPECT_EQ(host.exitInfo->minutesLeftField(), 34);
  EXPECT_EQ(host.exitInfo->minutesUsedToday(), 6);
  EXPECT_EQ(host.exitInfo->statusPage(), 2);
  host.exitInfo->setMinutesLeftField(1);
  pressLocal(0, 81);
  EXPECT_EQ(GetKey(), kKeyNone);
  EXPECT_EQ(host.exitInfo->minutesLeftField(), 0);
}

TEST_F(Keys, ALocalKeyCountsAsActivity) {
  loadRecordsInMemory();
  startSupervisionClocks();
  clock.advance(200 * 100);
  pressLocal('x', 0x2d);
  EXPECT_EQ(GetKey(), 'x');
  EXPECT_EQ(supervision.lastActivity, sessionSeconds());
}

}  // namespace
