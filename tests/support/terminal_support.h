// Shared set-up of the terminal tests: a recording caller's line, the fake clock and idle wait,
// a fresh local screen with the session's 24-row text window, and the terminal state at start.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "platform/console.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_idle.h"
#include "platform/keyboard.h"
#include "platform/line.h"
#include "session/session.h"

namespace terminal_test {

// The caller's line: keeps every byte sent, hands out scripted input.
class RecordingLine : public platform::Line {
 public:
  bool init() override { return true; }
  int sendBlock(const uint8_t* bytes, int count) override {
    sent.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
    return count;
  }
  void setDtr(bool) override {}
  bool carrier() override { return true; }
  bool charReady() override { return !input.empty(); }
  uint8_t readChar() override {
    uint8_t c = input.front();
    input.pop_front();
    return c;
  }
  void purgeOutput() override {}
  void purgeInput() override { input.clear(); }

  std::string sent;
  std::deque<uint8_t> input;
};

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setClock(&clock);
    platform::setIdle(&idle);
    platform::setLine(&line);
    platform::setKeySource(nullptr);
    platform::keyboardReset();
    platform::consoleReset();
    platform::consoleSetWindow(1, 1, 80, 24);
    resetAnsiInterpreter();
    terminal = TerminalState{};
    sessionHooks() = SessionHooks{};
    session.localMode = false;
  }
  void TearDown() override {
    platform::setLine(nullptr);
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
  RecordingLine line;
};

}  // namespace terminal_test
