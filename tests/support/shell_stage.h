// The whole shell on a board written by the fixture writer, for scenario tests: the caller on a
// fake line whose bytes arrive one chunk per idle quantum, the fake clock, the program's end
// turned into an exception. A run ends when the program ends, or some quanta after the caller's
// script is played out (the run is then broken off where the program waits).
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "menu/menu.h"
#include "menu/program.h"
#include "menu/shell.h"
#include "nodes/nodes.h"
#include "platform/console.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_idle.h"
#include "platform/fake/fake_keys.h"
#include "platform/fake/fake_line.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "session/session.h"
#include "text/macros.h"
#include "tools/fixture/fixture.h"

namespace shelltest {

using json = fixture::json;

struct ShellExit {
  int code;
};
struct ScriptPlayedOut {};
struct ShellRuntimeError {
  int code;
  std::string place;
};

// The fields a test needs of a caller and a board; each test merges its own menus in.
inline json baseBoard() {
  return json::parse(R"({
    "config": {"menuPath": "${BOARD}/menus/", "textPath": "${BOARD}/text/",
               "nodeDirectory": "${BOARD}/nodes", "logFileName": "${BOARD}/ZYN.LOG",
               "inactivitySeconds": 3000},
    "exitInfo": {"baudRate": 28800, "userName": "Juniper Vale", "security": 50,
                 "minutesLeftField": 60, "language": 1, "fileArea": 1, "fileGroup": 1,
                 "msgArea": 1, "msgGroup": 1, "menuStack": ["MAIN"]},
    "menuDirectory": "menus",
    "files": [{"path": "ZYN.LOG", "text": ""}, {"path": "nodes/USERDOES.9", "lines": ["elsewhere"]}]
  })");
}

// A menu of the usual shape: header colours grey on black, white on blue for the lightbar,
// node 1's hand-over menu ZHAND1, no screens and no decorations unless the test adds them.
inline json plainMenu(const json& items, const json& settings = json::object()) {
  json menu = json::parse(R"({
    "header": {"normalForeground": 7, "normalBackground": 0,
               "highlightForeground": 15, "highlightBackground": 1, "flashing": false},
    "redirects": [{"nodes": [1], "target": "ZHAND1"}],
    "settings": {"screen": "NOSCREEN", "idleThreshold": 100000, "flashDelay": 20}
  })");
  menu["settings"].merge_patch(settings);
  menu["items"] = items;
  return menu;
}

class ShellStage : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zyn-shell-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    oldDir = std::filesystem::current_path();
    std::filesystem::current_path(root);
    setenv("RA", root.c_str(), 1);

    clock.set(10, 0, 0);
    clock.setDate(1996, 3, 7);
    platform::setClock(&clock);
    platform::setIdle(&idle);
    idle.onQuantum = [this] { onQuantum(); };
    platform::useFakeLine(&line);
    platform::keyboardReset();
    platform::setKeySource(&keys);
    platform::consoleReset();
    platform::clearSignalState();
    platform::setExitHandler(reinterpret_cast<platform::ExitHandler>(&throwExit));
    platform::setRuntimeErrorHandler(&throwRuntimeError);

    resetAllLayers();
    installShell();  // wired as main() wires it
    setRandomSource([this](int32_t) {
      if (randomNumbers.empty()) return 0;
      int32_t n = randomNumbers.front();
      randomNumbers.pop_front();
      return n;
    });
  }

  void TearDown() override {
    setRandomSource(nullptr);
    resetAllLayers();
    platform::setRuntimeErrorHandler(nullptr);
    platform::setExitHandler(nullptr);
    platform::setKeySource(nullptr);
    platform::keyboardReset();
    platform::useFakeLine(nullptr);
    platform::setIdle(nullptr);
    platform::setClock(nullptr);
    unsetenv("RA");
    std::filesystem::current_path(oldDir);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }


  // The base board with `changes` merged in (objects merge, arrays are replaced).
  void writeBoard(const json& changes) {
    json description = baseBoard();
    description.merge_patch(changes);
    fixture::writeBoard(description, root);
  }
  void writeMainMenu(const json& items, const json& settings = json::object()) {
    writeBoard({{"menus", {{"MAIN", plainMenu(items, settings)}}}});
  }

  // Runs the program. Each entry of `script` reaches the line in one quantum, in order; `settle`
  // quanta after the last one the run is broken off. Returns the exit code, or kStillRunning.
  static constexpr int kStillRunning = -1;
  int run(const std::vector<std::string>& script, std::vector<std::string> args = {"/B28800", "/P1", "/N1"},
          int settle = 200) {
    line.typeLater(script);
    settleQuanta = settle;
    std::vector<const char*> argv{"zyn-menu"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    struct RunOver {
      int& settle;
      ~RunOver() { settle = -1; }
    } runOver{settleQuanta};
    try {
      startProgram(static_cast<int>(argv.size()), argv.data());
      runMenuCycles();
    } catch (const ShellExit& e) {
      return e.code;
    } catch (const ScriptPlayedOut&) {
      return kStillRunning;
    } catch (const ShellRuntimeError& e) {
      runtimeError = e;
      return e.code;
    }
  }

  // The bytes the caller received from the moment chunk k of the script arrived until the next
  // chunk (or the end).
  std::string sentAfter(size_t k) const {
    if (k >= marks.size()) return std::string();
    size_t end = k + 1 < marks.size() ? marks[k + 1] : line.output.size();
    return line.output.substr(marks[k], end - marks[k]);
  }
  // Everything the caller received before the first chunk of the script arrived.
  std::string sentBeforeScript() const { return line.output.substr(0, marks.empty() ? line.output.size() : marks[0]); }

  std::string fileText(const std::string& relative) const {
    std::stringstream s;
    s << std::ifstream(root + "/" + relative, std::ios::binary).rdbuf();
    return s.str();
  }
  bool fileExists(const std::string& relative) const { return std::filesystem::exists(root + "/" + relative); }
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    std::stringstream s(fileText("ZYN.LOG"));
    for (std::string l; std::getline(s, l);) lines.push_back(l.substr(0, l.size() - (l.ends_with('\r') ? 1 : 0)));
    return lines;
  }
  // Text of the local screen, `count` cells from (column, row).
  static std::string screenText(int column, int row, int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
      s += static_cast<char>(platform::textScreen().cells[platform::cellOffset(column + i, row)]);
    return s;
  }

  std::string root;
  platform::FakeClock clock;
  platform::FakeIdle idle{clock};
  platform::FakeLine line;
  platform::FakeKeySource keys;
  std::deque<int32_t> randomNumbers;
  std::vector<size_t> marks;  // line.output size when each script chunk arrived
  ShellRuntimeError runtimeError{0, ""};

 private:
  void onQuantum() {
    keys.quantum();
    if (!line.scriptDone()) {
      marks.push_back(line.output.size());
      line.step();
    } else if (settleQuanta >= 0 && settleQuanta-- == 0) {
      throw ScriptPlayedOut{};
    }
  }
  [[noreturn]] static void throwExit(int code) { throw ShellExit{code}; }
  static void throwRuntimeError(int code, const char* place) { throw ShellRuntimeError{code, place}; }

  std::filesystem::path oldDir;
  int settleQuanta = -1;  // -1: no run going on (a test calling the routines itself)
};

// Raw record k of a menu file as the fixture writer wrote it.
inline std::string menuRecordBytes(const std::string& fileBytes, int k) {
  return fileBytes.substr(static_cast<size_t>(k) * MenuRecord::kSize, MenuRecord::kSize);
}

}  // namespace shelltest
