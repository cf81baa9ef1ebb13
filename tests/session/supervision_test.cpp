#include "support/harness.h"
#include "text/toolbox.h"

namespace {

class Supervision : public SessionHarness {
 protected:
  void SetUp() override {
    SessionHarness::SetUp();
    session.localMode = true;
    config.setInactivitySeconds(300);
    config.setStatusForeground(15);
    config.setStatusBackground(1);
    exitInfo.setStatusPage(1);
  }
  // Runs full checks until the program ends or `ticks` calls are spent.
  int tickUntilExit(int ticks) {
    return exitCodeOf([&] {
      for (int i = 0; i < ticks; ++i) supervisionTick();
    });
  }
};

TEST_F(Supervision, MinutesLeftCountsDownFromTheCommitMoment) {
  clock.set(10, 0, 0);
  exitInfo.setMinutesLeftField(5);
  loadRecordsInMemory();
  startSupervisionClocks();
  clock.set(10, 4, 0);
  EXPECT_EQ(minutesLeft(), 1);
  clock.set(10, 4, 59);
  EXPECT_EQ(minutesLeft(), 1);
  clock.set(10, 5, 0);
  EXPECT_EQ(minutesLeft(), 0);
}

TEST_F(Supervision, TimeUpEndsTheSessionAtTheNextFullCheck) {
  clock.set(10, 0, 0);
  exitInfo.setMinutesLeftField(5);
  loadRecordsInMemory();
  startSupervisionClocks();
  clock.set(10, 5, 0);
  supervision.lastActivity = sessionSeconds();
  EXPECT_EQ(tickUntilExit(74), -1);  // one call in 75 does the real work
  EXPECT_EQ(tickUntilExit(1), 0);
}

TEST_F(Supervision, WatchdogFiresAfterTheInactivityTime) {
  clock.set(12, 0, 0);
  exitInfo.setMinutesLeftField(60);
  loadRecordsInMemory();
  startSupervisionClocks();
  clock.set(12, 2, 0);
  EXPECT_EQ(tickUntilExit(75), -1);
  EXPECT_EQ(supervision.idleSeconds, 120);
  EXPECT_EQ(screenText(25, 1, 6), "T:180 ");
  clock.set(12, 5, 0);
  EXPECT_EQ(tickUntilExit(75), 0);
  EXPECT_NE(screenText(1).find("WAKE UP!"), std::string::npos);
}

TEST_F(Supervision, ZeroInactivitySecondsEndsAtTheFirstFullCheck) {
  config.setInactivitySeconds(0);
  exitInfo.setMinutesLeftField(60);
  loadRecordsInMemory();
  startSupervisionClocks();
  EXPECT_EQ(tickUntilExit(75), 0);
}

TEST_F(Supervision, PastMidnightTheSessionKeepsItsTimeAndItsWatchdog) {
  clock.set(23, 58, 0);
  exitInfo.setMinutesLeftField(10);
  loadRecordsInMemory();
  startSupervisionClocks();
  clock.advance(4 * 60 * 100);  // 00:02 the next day
  EXPECT_EQ(minutesLeft(), 6);
  clock.advance(1 * 60 * 100);  // idle for five minutes now
  EXPECT_EQ(tickUntilExit(75), 0);
}

TEST_F(Supervision, WaitsCarryTheDayOver) {
  clock.set(23, 59, 59, 50);
  startSupervisionClocks();
  long before = idle.quanta();
  waitFixed(150);
  EXPECT_EQ(idle.quanta() - before, 150);  // the whole 1.5 s, not cut short at midnight
}

TEST_F(Supervision, WaitInterruptibleEndsOnAKey) {
  clock.set(9, 0, 0);
  idle.onQuantum = [&] {
    if (idle.quanta() == 20) pressLocal('x', 0x2D);
  };
  waitInterruptible(500);
  EXPECT_EQ(idle.quanta(), 20);
}

TEST_F(Supervision, AddAndTakeMinutesMoveBetweenLeftAndUsed) {
  exitInfo.setMinutesLeftField(10);
  exitInfo.setMinutesUsedToday(20);
  loadRecordsInMemory();
  addMinutes(2);
  addMinutes(2);
  EXPECT_EQ(host.exitInfo->minutesLeftField(), 14);
  EXPECT_EQ(host.exitInfo->minutesUsedToday(), 16);
  takeMinutes(2);
  EXPECT_EQ(host.exitInfo->minutesLeftField(), 12);
}

TEST_F(Supervision, LocalHangUpStuffsAltHAndEnds) {
  exitInfo.setMinutesLeftField(10);
  loadRecordsInMemory();
  pressLocal('q', 0x10);
  EXPECT_EQ(exitCodeOf([] { hangUp(); }), 0);
  ASSERT_EQ(platform::keyboardCount(), 1);
  EXPECT_EQ(platform::keyboardPeek(0).character, 0);
  EXPECT_EQ(platform::keyboardPeek(0).scanCode, 0x23);
  EXPECT_EQ(screenText(1, 1, 32), "ALT-H STUFFED IN KEYBOARD BUFFER");
  EXPECT_EQ(screenText(2, 1, 40), "THIS MAY NOT WORK ON EVERY PC/RA VERSION");
}

}  // namespace
