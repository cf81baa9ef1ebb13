// Shared set-up of the terminal tests: the fake caller's line, clock and idle wait, a fresh local
// screen with the session's 24-row text window, and the terminal state at start. The host files
// stay unloaded, so the supervision tick only counts.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "menu/program.h"
#include "platform/console.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_idle.h"
#include "platform/fake/fake_line.h"
#include "platform/keyboard.h"
#include "session/session.h"

namespace terminal_test {

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setClock(&clock);
    platform::setIdle(&idle);
    platform::useFakeLine(&line);
    platform::setKeySource(nullptr);
    platform::keyboardReset();
    platform::consoleReset();
    platform::consoleSetWindow(1, 1, 80, 24);
    resetAllLayers();
    session.localMode = false;
  }
  void TearDown() override {
    platform::useFakeLine(nullptr);
    platform::setIdle(nullptr);
    platform::setClock(nullptr);
  }

  // Characters of the local screen from (column, row), `count` cells.
  static std::string screenText(int column, int row, int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
      s += static_cast<char>(platform::textScreen().cells[platform::cellOffset(column + i, row)]);
    return s;
  }
  static uint8_t attributeAt(int column, int row) {
    return platform::textScreen().cells[platform::cellOffset(column, row) + 1];
  }

  platform::FakeClock clock;
  platform::FakeIdle idle{clock};
  platform::FakeLine line;
};

}  // namespace terminal_test
