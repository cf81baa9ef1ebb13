// A node of a board for the tests of who's online and node messages: the loaded session of
// TextWorld (RA and the node directory in a temporary board), a caller on a fake line whose
// keys are typed on a script as the fake clock moves, the screen kept as the script plays, and
// what this node's activity file held during the run.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "nodes/nodes.h"
#include "platform/console.h"
#include "platform/fake/fake_line.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "support/text_world.h"

namespace nodesworld {

using json = fixture::json;

struct ProgramEnded {
  int code;
};
struct RuntimeErrorReported {
  int code;
  std::string place;
};
// The script has nothing more to type and the program still waits.
struct ScriptRanOut {};

// The texts this node's activity file held, in turn, as the script looked at it each quantum
// and once more when the run ended.
struct ActivityRecorder {
  std::vector<std::string> written;
  std::string seen;
  void look() {
    std::ifstream in(platform::hostPath(activityFilePath(session.nodeNumber).view()), std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
    if (text != seen) written.push_back(text);
    seen = text;
  }
};
inline ActivityRecorder activityRecorder;

// One screen as the caller and the sysop see it: 25 rows of text and of attributes.
struct ScreenShot {
  std::vector<std::string> rows;        // rows[r - 1]
  std::vector<std::string> attributes;  // one byte per cell
  std::string row(int r, int c1 = 1, int c2 = 80) const { return rows[r - 1].substr(c1 - 1, c2 - c1 + 1); }
  uint8_t attribute(int column, int row) const { return static_cast<uint8_t>(attributes[row - 1][column - 1]); }
  bool shows(const std::string& text) const {
    for (const std::string& r : rows)
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
};

inline ScreenShot screenNow() {
  ScreenShot shot;
  const platform::TextScreen& screen = platform::textScreen();
  for (int r = 1; r <= 25; ++r) {
    std::string text, attributes;
    for (int c = 1; c <= 80; ++c) {
      text += static_cast<char>(screen.cells[platform::cellOffset(c, r)]);
      attributes += static_cast<char>(screen.cells[platform::cellOffset(c, r) + 1]);
    }
    shot.rows.push_back(text);
    shot.attributes.push_back(attributes);
  }
  return shot;
}

class NodesWorld : public textworld::TextWorld {
 protected:
  void SetUp() override {
    TextWorld::SetUp();
    platform::consoleReset();
    platform::keyboardReset();
    platform::setKeySource(nullptr);
    platform::setExitHandler([](int code) { throw ProgramEnded{code}; });
    platform::setRuntimeErrorHandler([](int code, const char* place) {
      throw RuntimeErrorReported{code, place ? place : ""};
    });
    platform::useFakeLine(&line);
    session.localMode = false;
    session.comPort = 1;
    session.nodeNumber = 1;
    ASSERT_TRUE(fossilInit(1));
    terminal.screenDepth = 0;
    supervision = SupervisionState{};
    idle_.onQuantum = [this] { playScript(); };

    installMacroHooks();
    installNodeHooks();
    activityRecorder = ActivityRecorder{};
    activity.lastText = "ZYN-Menu :User browsing menu 'MAIN'";
    activity.prefix = "ZYN-Menu";
    loadBoard(json::object());
  }

  void TearDown() override {
    resetNodesState();
    platform::useFakeLine(nullptr);
    platform::setRuntimeErrorHandler(nullptr);
    platform::setExitHandler(nullptr);
    TextWorld::TearDown();
  }

  // The caller "Tom Test" on this node, with time and patience for the longest script; the
  // node codes are on, as the list and the editor need them.
  void loadBoard(json config, json exitInfo = json::object()) {
    config.emplace("useronMacros", 1);
    config.emplace("inactivitySeconds", 3000);
    exitInfo.emplace("userName", "Tom Test");
    exitInfo.emplace("minutesLeftField", 120);
    loadRecords(config, exitInfo);
    startSupervisionClocks();
  }

  // USERON.BBS as the host writes it, one record per node.
  void writeOnline(const json& records) { writeBoard(json{{"online", records}}); }
  void writeNodeFile(const std::string& name, const std::string& bytes) { writeFile("NODES/" + name, bytes); }
  std::string nodeFile(const std::string& name) const { return readBytes(root() + "/NODES/" + name); }
  bool nodeFileExists(const std::string& name) const { return std::filesystem::exists(root() + "/NODES/" + name); }

  static std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Runs fn; the program ending, a run-time error or a script that ran out fail the test.
  void runChecked(const std::function<void()>& fn) {
    activityRecorder.seen.clear();
    activityRecorder.look();
    activityRecorder.written.clear();
    try {
      fn();
      activityRecorder.look();
    } catch (const ProgramEnded& e) {
      ADD_FAILURE() << "the program ended with exit code " << e.code;
    } catch (const RuntimeErrorReported& e) {
      ADD_FAILURE() << "Runtime error " << e.code << " at " << e.place;
    } catch (const ScriptRanOut&) {
      ADD_FAILURE() << "still waiting for a key when the script had none left";
    }
  }

  // ---- The script: bytes the caller types, each some quanta (hundredths) after the one
  // before; the screen is kept just before each is typed.
  struct Step {
    Step(int wait, std::string typed, std::function<void()> run = {})
        : after(wait), bytes(std::move(typed)), action(std::move(run)) {}
    int after;
    std::string bytes;
    std::function<void()> action;  // run when the step comes, before the bytes arrive
  };
  void script(std::vector<Step> steps) {
    steps_ = std::move(steps);
    next_ = 0;
    waited_ = 0;
    shots.clear();
  }
  bool scriptDone() const { return next_ >= steps_.size(); }

  std::vector<ScreenShot> shots;  // shots[i]: the screen just before step i
  platform::FakeLine line;

 private:
  void playScript() {
    activityRecorder.look();
    line.step();
    ++waited_;
    if (next_ < steps_.size()) {
      if (waited_ < steps_[next_].after) return;
      Step& step = steps_[next_++];
      waited_ = 0;
      shots.push_back(screenNow());
      if (step.action) step.action();
      line.type(step.bytes);
      return;
    }
    // Ten minutes of the fake clock with nothing more to type: the code under test is stuck.
    if (waited_ > 60000) throw ScriptRanOut{};
  }

  std::vector<Step> steps_;
  size_t next_ = 0;
  long waited_ = 0;
};

}  // namespace nodesworld
