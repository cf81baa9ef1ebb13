// A session put together in memory for scenario tests: the fake clock and idle wait, the host
// records loaded without files, the exit path turned into an exception the test can catch.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_idle.h"
#include "platform/keyboard.h"
#include "session/session.h"

struct ProgramExit {
  int code;
};

class SessionHarness : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Host records in memory, as a loaded session has them (copies of config and exitInfo).
  void loadRecordsInMemory();
  // Runs fn and returns the exit code it ended with, or -1 when it returned.
  int exitCodeOf(const std::function<void()>& fn);
  // The text of row r (1-based) of the local screen, columns c1..c2.
  std::string screenText(int row, int c1 = 1, int c2 = 80);
  uint8_t attributeAt(int column, int row);
  // Delivers sysop keys (character, scan) into the keyboard buffer.
  void pressLocal(uint8_t character, uint8_t scan = 0);

  platform::FakeClock clock;
  platform::FakeIdle idle{clock};
  ConfigRecord config;
  SessionRecord exitInfo;
  std::string workDir;  // a fresh temporary directory, the current one during the test
  std::string oldDir;
};
