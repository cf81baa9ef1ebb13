// The caller's time through the whole shell: a door run while the wall clock steps, the sysop's
// PgDn at the last minute, a door that runs past the time left, and a caller who changes menu
// every 50 seconds. Every record written back is compared byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "menu/external.h"
#include "platform/exec.h"
#include "platform/fake/fake_exec.h"
#include "support/record_bytes.h"
#include "support/shell_stage.h"

namespace {

using namespace shelltest;
using record_bytes::bytesOf;
using record_bytes::sameBytes;

constexpr long kMinute = 60L * 100;
constexpr long kHour = 60 * kMinute;
constexpr uint8_t kScanPgDn = 0x51;

// The caller: security 50, hot keys on; LIMITS.RA gives level 50 ninety minutes a day. The main
// menu goes to itself with A (a menu change) and runs a door with D.
class SessionTime : public ShellStage {
 protected:
  void SetUp() override {
    ShellStage::SetUp();
    beats.clear();
    door = platform::FakeProgramRunner{};
    firstQuantum = idle.quanta();
    auto stage = idle.onQuantum;
    idle.onQuantum = [this, stage] {
      stage();
      auto due = beats.find(idle.quanta() - firstQuantum);
      if (due != beats.end())
        for (auto& action : due->second) action();
    };
    installExternalPrograms();
    platform::setProgramRunner(&door);
    line.modem = platform::FakeLine::Modem::kDropsOnDtrLow;
  }
  void TearDown() override {
    platform::setProgramRunner(nullptr);
    ShellStage::TearDown();
  }

  void writeCaller(int minutesLeft, int minutesUsed) {
    writeBoard({{"exitInfo", {{"userAttributes2", 1}, {"minutesLeftField", minutesLeft}, {"minutesUsedToday", minutesUsed}}},
                {"limits", json::array({{{"limitsSecurity", 50}, {"dailyMinutes", 90}}})},
                {"menus", {{"MAIN", plainMenu(json::parse(R"([
      {"type": 2, "data": "MAIN", "hotkey": "A", "column": 7, "row": 5, "width": 10, "displayText": "again"},
      {"type": 7, "data": "DOOR.BAT", "hotkey": "D", "column": 7, "row": 6, "width": 10, "displayText": "door"}
    ])"))}}}});
    asWritten = fileText("EXITINFO.BBS");
  }
  // At quantum `q` of the run (10 ms each), `action`.
  void at(long q, std::function<void()> action) { beats[q].push_back(std::move(action)); }
  // The run goes on for `quanta` quanta of the caller's script, then for the stage's settle time.
  int runFor(long quanta) { return run(std::vector<std::string>(static_cast<size_t>(quanta), "")); }

  // The record as the host wrote it with the three commit fields changed.
  SessionRecord recordWith(int left, int used, const char* stamp) const {
    SessionRecord r;
    std::memcpy(r.raw, asWritten.data(), SessionRecord::kSize);
    r.setMinutesLeftField(static_cast<uint16_t>(left));
    r.setMinutesUsedToday(static_cast<int16_t>(used));
    r.setCommitTime(stamp);
    return r;
  }
  std::string expectedRecord(int left, int used, const char* stamp) const { return bytesOf(recordWith(left, used, stamp)); }
  bool toldTimeIsUp() const { return line.output.find("your time for today is used up") != std::string::npos; }

  platform::FakeProgramRunner door;
  std::map<long, std::vector<std::function<void()>>> beats;
  long firstQuantum = 0;
  std::string asWritten;
};

// Five minutes in a door, with the wall clock stepping two minutes into it. The record the
// reload after the door writes back charges the five minutes; its stamp is the wall clock's.
TEST_F(SessionTime, ADoorWhileTheWallClockSteps) {
  struct Case {
    const char* name;
    int hour, minute;
    long step;
    const char* stamp;
  };
  const Case cases[] = {
      {"forward an hour", 10, 0, kHour, "11:05"},
      {"back an hour", 10, 0, -kHour, "09:05"},
      {"forward an hour across midnight", 23, 30, kHour, "00:35"},
      {"back an hour across midnight", 0, 30, -kHour, "23:35"},
      {"back two days", 10, 0, -48 * kHour, "10:05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    clock.set(c.hour, c.minute, 0);
    writeCaller(60, 30);
    std::string seenByDoor;
    door.whileRunning = [&](const platform::ProgramStart&) {
      seenByDoor = fileText("EXITINFO.BBS");
      clock.advance(2 * kMinute);
      clock.stepWall(c.step);
      clock.advance(3 * kMinute);
    };
    at(50, [&] { line.type("d"); });
    EXPECT_EQ(runFor(100), kStillRunning) << "no ending";
    ASSERT_EQ(door.runs.size(), 1u);
    char startStamp[6];
    std::snprintf(startStamp, sizeof startStamp, "%02d:%02d", c.hour, c.minute);
    EXPECT_TRUE(sameBytes(seenByDoor, expectedRecord(60, 30, startStamp)));
    EXPECT_TRUE(sameBytes(fileText("EXITINFO.BBS"), expectedRecord(55, 35, c.stamp)));
    EXPECT_EQ(minutesLeft(), 55);
  }
}

TEST_F(SessionTime, PgDnAtOneMinuteLeftEndsTheSessionAtZero) {
  writeCaller(1, 89);
  at(50, [&] { keys.type(platform::FakeKeySource::ext(kScanPgDn)); });
  EXPECT_EQ(runFor(100), 0);
  EXPECT_TRUE(toldTimeIsUp());
  SessionRecord expected = recordWith(0, 90, "10:00");
  expected.setStatusPage(2);  // PgDn shows the page with the time left
  EXPECT_TRUE(sameBytes(fileText("EXITINFO.BBS"), bytesOf(expected)));
}

TEST_F(SessionTime, ADoorThatRunsPastTheTimeLeftEndsTheSessionAtZero) {
  writeCaller(1, 89);
  std::string seenByDoor;
  door.whileRunning = [&](const platform::ProgramStart&) {
    seenByDoor = fileText("EXITINFO.BBS");
    clock.advance(2 * kMinute + 30 * 100);
  };
  at(50, [&] { line.type("d"); });
  EXPECT_EQ(runFor(100), 0);
  EXPECT_EQ(door.runs.size(), 1u);
  EXPECT_TRUE(toldTimeIsUp());
  EXPECT_TRUE(sameBytes(seenByDoor, expectedRecord(1, 89, "10:00")));
  EXPECT_TRUE(sameBytes(fileText("EXITINFO.BBS"), expectedRecord(0, 90, "10:02")));
}

// A menu change every 50 seconds commits the record each time; the seconds not yet charged
// carry over, so four minutes cost four minutes. The caller hangs up at 4:00.
TEST_F(SessionTime, ACallerChangingMenuEvery50SecondsIsChargedEveryMinute) {
  writeCaller(60, 30);
  std::vector<std::string> written;
  for (long k = 1; k <= 4; ++k) {
    at(50 * k, [&] {
      clock.advance(50 * 100 - 50);  // with the 50 quanta since the last beat: 50 s
      line.type("a");
    });
    at(50 * k + 25, [&] { written.push_back(fileText("EXITINFO.BBS")); });
  }
  at(250, [&] {
    clock.advance(40 * 100 - 50);  // 4:00
    line.carrierOn = false;
  });
  EXPECT_EQ(runFor(300), 0);
  written.push_back(fileText("EXITINFO.BBS"));
  const std::vector<std::string> expected = {
      expectedRecord(60, 30, "10:00"),  // 0:50
      expectedRecord(59, 31, "10:01"),  // 1:40
      expectedRecord(58, 32, "10:02"),  // 2:30
      expectedRecord(57, 33, "10:03"),  // 3:20
      expectedRecord(56, 34, "10:04"),  // 4:00, the line dropped
  };
  ASSERT_EQ(written.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(sameBytes(written[i], expected[i])) << "record " << i;
}

}  // namespace
