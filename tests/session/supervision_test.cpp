/*
 * Tests session supervision: the minutes left, the inactivity watchdog, timed waits, wall-clock
 * steps and hang-up, first in local mode and then with a FakeLine in remote mode. The test clock
 * counts in hundredths; advance moves the session's time, while stepWall moves only the wall
 * clock. supervisionTick does its full check on one call in 75, and the count carries across
 * calls, so tests spend ticks in groups of 75. exitCodeOf returns -1 when its callable returns and
 * otherwise the code the program ended with, which tickUntilExit passes on.
 */
#include <fstream>
#include <sstream>
#include <string>

#include "platform/fake/fake_line.h"
#include "support/harness.h"
#include "support/record_bytes.h"
#include "toolbox/toolbox.h"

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
  static std::string fileBytes(const std::string& path) {
    std::stringstream s;
    s << std::ifstream(path, std::ios::binary).rdbuf();
    return s.str();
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
  // Minutes left are the starting minutes less whole minutes elapsed: at 299 s, 5 - 4 = 1; at 300
  // s it reaches 0.
  clock.advance(4 * 60 * 100);  // 10:04:00
  EXPECT_EQ(minutesLeft(), 1);
  clock.advance(59 * 100);  // 10:04:59
  EXPECT_EQ(minutesLeft(), 1);
  clock.advance(100);  // 10:05:00
  EXPECT_EQ(minutesLeft(), 0);
}

TEST_F(Supervision, TimeUpEndsTheSessionAtTheNextFullCheck) {
  clock.set(10, 0, 0);
  exitInfo.setMinutesLeftField(5);
  loadRecordsInMemory();
  startSupervisionClocks();
  clock.advance(5 * 60 * 100);
  // Counted as active now, so the watchdog cannot be what ends the session: only time up can.
  supervision.lastActivity = sessionSeconds();
  EXPECT_EQ(tickUntilExit(74), -1);  // one call in 75 does the real work
  EXPECT_EQ(tickUntilExit(1), 0);
}

TEST_F(Supervision, WatchdogFiresAfterTheInactivityTime) {
  clock.set(12, 0, 0);
  exitInfo.setMinutesLeftField(60);
  loadRecordsInMemory();
  startSupervisionClocks();
  // After 120 s idle the full check records idleSeconds 120, under the 300-second limit.
  clock.advance(2 * 60 * 100);
  EXPECT_EQ(tickUntilExit(75), -1);
  EXPECT_EQ(supervision.idleSeconds, 120);
  EXPECT_EQ(tickUntilExit(75), -1);  // the status line shows the count of the check before
  // 300 - 120 = 180: the row shows the seconds left from the earlier check.
  EXPECT_EQ(screenText(25, 1, 6), "T:180 ");
  // 120 + 180 = 300 s idle reaches the limit, so this check ends the session.
  clock.advance(3 * 60 * 100);
  EXPECT_EQ(tickUntilExit(75), 0);
  // A local session is hung up by asking the host: Alt-H is left for it.
  EXPECT_EQ(screenText(1, 1, 32), "ALT-H STUFFED IN KEYBOARD BUFFER");
}

TEST_F(Supervision, ZeroInactivitySecondsEndsAtTheFirstFullCheck) {
  // With no inactivity time allowed, the watchdog fires at the first full check.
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
  // 23:58 plus four minutes is 00:02; 10 - 4 = 6 minutes left, so the day change costs nothing.
  clock.advance(4 * 60 * 100);  // 00:02 the next day
  EXPECT_EQ(minutesLeft(), 6);
  clock.advance(1 * 60 * 100);  // idle for five minutes now
  EXPECT_EQ(tickUntilExit(75), 0);
}

TEST_F(Supervision, WaitsCarryTheDayOver) {
  // 23:59:59.50 plus 150 hundredths crosses midnight inside the wait.
  clock.set(23, 59, 59, 50);
  startSupervisionClocks();
  long before = idle.quanta();
  waitFixed(150);
  EXPECT_EQ(idle.quanta() - before, 150);  // the whole 1.5 s, not cut short at midnight
}

TEST_F(Supervision, WaitInterruptibleEndsOnAKey) {
  clock.set(9, 0, 0);
  // The key arrives at quantum 20 of 500, and the wait ends on that quantum.
  idle.onQuantum = [&] {
    if (idle.quanta() == 20) pressLocal('x', 0x2D);
  };
  waitInterruptible(500);
  EXPECT_EQ(idle.quanta(), 20);
}

// ---- Steps of the wall clock ----

enum class StepAt { kSession, kWait };
enum class Ending { kNone, kTimeUp };

struct ClockStep {
  const char* name;
  int startHour, startMinute;
  StepAt at;
  // Signed: negative values step the wall clock back.
  long step;  // hundredths the wall clock alone moves by
  uint16_t leftAtStart;
  // After ten and a half minutes on the monotonic clock:
  uint16_t left, used;
  const char* stamp;
  Ending ending;
};

// Hundredths in one hour, the unit clock steps are given in.
constexpr long kHour = 3600L * 100;

// Every row: 30 minutes used of 90 a day; five minutes pass, the wall clock steps (between two
// full checks, or in the middle of a 30-second wait), five and a half more minutes pass. Only
// the stamp follows the wall clock.
const ClockStep kClockSteps[] = {
    {"forward an hour", 10, 0, StepAt::kSession, kHour, 60, 50, 40, "11:10", Ending::kNone},
    {"back an hour", 10, 0, StepAt::kSession, -kHour, 60, 50, 40, "09:10", Ending::kNone},
    {"forward an hour in a wait", 10, 0, StepAt::kWait, kHour, 60, 50, 40, "11:10", Ending::kNone},
    {"back an hour in a wait", 10, 0, StepAt::kWait, -kHour, 60, 50, 40, "09:10", Ending::kNone},
    {"midnight passes", 23, 55, StepAt::kSession, 0, 60, 50, 40, "00:05", Ending::kNone},
    {"forward an hour across midnight", 23, 30, StepAt::kSession, kHour, 60, 50, 40, "00:40", Ending::kNone},
    {"back an hour across midnight", 0, 30, StepAt::kSession, -kHour, 60, 50, 40, "23:40", Ending::kNone},
    {"back an hour across midnight in a wait", 0, 30, StepAt::kWait, -kHour, 60, 50, 40, "23:40", Ending::kNone},
    {"back three days", 10, 0, StepAt::kSession, -72 * kHour, 60, 50, 40, "10:10", Ending::kNone},
    {"forward past the end of the day", 10, 0, StepAt::kSession, 20 * kHour, 60, 50, 40, "06:10", Ending::kNone},
    // Ten minutes left: the step ends nothing early, the tenth minute ends the session.
    {"forward an hour, ten left", 10, 0, StepAt::kSession, kHour, 10, 0, 90, "11:10", Ending::kTimeUp},
    {"back an hour, ten left", 10, 0, StepAt::kWait, -kHour, 10, 0, 90, "09:10", Ending::kTimeUp},
    {"eleven left", 10, 0, StepAt::kSession, kHour, 11, 1, 89, "11:10", Ending::kNone},
};

TEST_F(Supervision, WallClockStepsChangeNoDuration) {
  for (const ClockStep& c : kClockSteps) {
    SCOPED_TRACE(c.name);
    // TearDown then SetUp gives each row a fresh harness and record.
    TearDown();
    SetUp();
    config.setInactivitySeconds(3000);
    clock.set(c.startHour, c.startMinute, 0);
    exitInfo.setMinutesLeftField(c.leftAtStart);
    exitInfo.setMinutesUsedToday(30);
    loadRecordsInMemory();
    // Set after loadRecordsInMemory, so it is not replaced by the record load.
    host.dailyMinutes = 90;
    host.limitsForCaller = true;
    startSupervisionClocks();
    if (c.at == StepAt::kSession) {
      clock.advance(5 * 60 * 100);
      clock.stepWall(c.step);
    } else {
      // 270 s plus the 30-second wait is the same five minutes the session rows advance; the step
      // lands 10 s into the wait.
      clock.advance(270 * 100);
      const long start = idle.quanta();
      idle.onQuantum = [&] {
        if (idle.quanta() - start == 1000) clock.stepWall(c.step);
      };
      waitInterruptible(3000);
      idle.onQuantum = nullptr;
      EXPECT_EQ(idle.quanta() - start, 3000) << "the wait lasts its 30 seconds";
    }
    // Five minutes passed on the monotonic clock, whatever the wall clock did.
    EXPECT_EQ(minutesLeft(), c.leftAtStart - 5);
    EXPECT_EQ(tickUntilExit(75), -1) << "nothing ends at the step";
    // 330 s more makes ten and a half minutes, counted as ten whole minutes.
    clock.advance(330 * 100);
    EXPECT_EQ(tickUntilExit(75), c.ending == Ending::kTimeUp ? 0 : -1);
    if (c.ending == Ending::kNone) commitSessionRecord();  // the time-up ending has written it
    SessionRecord expected = exitInfo;
    expected.setMinutesLeftField(c.left);
    expected.setMinutesUsedToday(static_cast<int16_t>(c.used));
    expected.setCommitTime(c.stamp);
    // The file must match the expected record byte for byte, stamp included.
    EXPECT_TRUE(record_bytes::sameBytes(fileBytes("EXITINFO.BBS"), record_bytes::bytesOf(expected)));
  }
}

TEST_F(Supervision, AddAndTakeMinutesMoveBetweenLeftAndUsed) {
  exitInfo.setMinutesLeftField(10);
  exitInfo.setMinutesUsedToday(20);
  loadRecordsInMemory();
  // Each added minute moves from used to left: 10 + 4 = 14 left, 20 - 4 = 16 used; taking 2 gives
  // 12.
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
  // A pending key: after hangUp the buffer holds only Alt-H (character 0, scan code 23h), so it
  // was dropped.
  pressLocal('q', 0x10);
  EXPECT_EQ(exitCodeOf([] { hangUp(); }), 0);
  ASSERT_EQ(platform::keyboardCount(), 1);
  EXPECT_EQ(platform::keyboardPeek(0).character, 0);
  EXPECT_EQ(platform::keyboardPeek(0).scanCode, 0x23);
  EXPECT_EQ(screenText(1, 1, 32), "ALT-H STUFFED IN KEYBOARD BUFFER");
  EXPECT_EQ(screenText(2, 1, 40), "THIS MAY NOT WORK ON EVERY PC/RA VERSION");
}

}  // namespace

namespace {

class RemoteSupervision : public SessionHarness {
 protected:
  void SetUp() override {
    SessionHarness::SetUp();
    // The FakeLine is installed before fossilInit opens port 2 on it.
    platform::useFakeLine(&line);
    session.localMode = false;
    session.comPort = 2;
    session.baudRate = 2400;
    session.nodeNumber = 5;
    ASSERT_TRUE(fossilInit(2));
    config.setInactivitySeconds(300);
    exitInfo.setMinutesLeftField(60);
  }
  void TearDown() override {
    platform::useFakeLine(nullptr);
    SessionHarness::TearDown();
  }
  int count(const std::string& what) {
    int n = 0;
    // Each search restarts one byte after the last match, so overlapping occurrences count too.
    for (size_t at = line.output.find(what); at != std::string::npos; at = line.output.find(what, at + 1)) ++n;
    return n;
  }
  platform::FakeLine line;
};

TEST_F(RemoteSupervision, WatchdogTellsTheCallerInLightRedAndDropsTheLine) {
  // The modem hangs up as soon as DTR goes low.
  line.modem = platform::FakeLine::Modem::kDropsOnDtrLow;
  loadRecordsInMemory();
  startSupervisionClocks();
  clock.advance(300 * 100);
  EXPECT_EQ(exitCodeOf([] {
              for (int i = 0; i < 75; ++i) supervisionTick();
            }),
            0);
  EXPECT_NE(line.output.find("\x1b[1;31mWAKE UP!\r\n"), std::string::npos);
  EXPECT_EQ(count("+++"), 0);  // the DTR drop was enough
}

TEST_F(RemoteSupervision, HangUpTable) {
  struct Case {
    const char* name;
    platform::FakeLine::Modem modem;
    int exitCode;  // -1: hangUp returned
    bool returned;
    int attempts;
  };
  // DTR drop: hangUp returns true with no ATH0 sent; ATH0 only: one ATH0, then the program ends
  // with 0; never: seven ATH0 tries, then it returns false.
  const Case cases[] = {
      {"drops on DTR", platform::FakeLine::Modem::kDropsOnDtrLow, -1, true, 0},
      {"obeys ATH0 only", platform::FakeLine::Modem::kDropsOnAth0, 0, false, 1},
      {"never drops", platform::FakeLine::Modem::kNeverDrops, -1, false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new FakeLine per case, so the ATH0 count starts at zero; fossilInit then opens the port on
    // it again.
    line = platform::FakeLine{};
    line.modem = c.modem;
    ASSERT_TRUE(fossilInit(2));
    bool result = false;
    EXPECT_EQ(exitCodeOf([&] { result = hangUp(); }), c.exitCode);
    if (c.exitCode == -1) {
      EXPECT_EQ(result, c.returned);
    }
    EXPECT_EQ(count("ATH0\r\n"), c.attempts);
  }
}

TEST_F(RemoteSupervision, CarrierLostReportsOnTheLocalScreenOnly) {
  // With carrier off, checkCarrier ends the program and writes its report on rows 1 to 4 of the
  // local screen, with nothing sent to the line.
  line.carrierOn = false;
  EXPECT_EQ(exitCodeOf([] { checkCarrier(); }), 0);
  EXPECT_EQ(screenText(1, 1, 20), "\xFE Error Carrier Lost");
  EXPECT_EQ(screenText(2, 1, 8), "\xFE Port 2");
  EXPECT_EQ(screenText(3, 1, 12), "\xFE Speed 2400");
  EXPECT_EQ(screenText(4, 1, 8), "\xFE Node 5");
  EXPECT_TRUE(line.output.empty());
}

TEST_F(RemoteSupervision, ACallerWhoDropsDuringAWaitIsNoticedByTheFullCheck) {
  loadRecordsInMemory();
  startSupervisionClocks();
  // Carrier drops at quantum 10 of a 1000-quantum wait; the session must end well before quantum
  // 100.
  idle.onQuantum = [&] {
    if (idle.quanta() == 10) line.carrierOn = false;
  };
  EXPECT_EQ(exitCodeOf([] { waitInterruptible(1000); }), 0);
  EXPECT_LT(idle.quanta(), 100);
}

}  // namespace
