// A loaded session for the tests of macro codes and display files: a temporary board directory
// that is both RA and the current directory, the host records in memory (built with the
// fixture writer), the fake clock and idle wait, undetermined caller colours. Everything is
// put back afterwards.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "menu/program.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_idle.h"
#include "session/session.h"
#include "text/macros.h"
#include "toolbox/toolbox.h"
#include "tools/fixture/fixture.h"

namespace textworld {

using json = fixture::json;

class TextWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/zyntextXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root_ = templ;
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    setenv("RA", root_.c_str(), 1);
    std::filesystem::create_directory(root_ + "/NODES");

    clock_.set(10, 0, 0);
    clock_.setDate(1996, 3, 7);
    platform::setClock(&clock_);
    platform::setIdle(&idle_);

    resetAllLayers();
    session.baudRate = 28800;
    session.nodeNumber = 3;
    session.localMode = true;
    terminal.currentForeground = -1;
    terminal.currentBackground = -1;
    terminal.macroExpansionEnabled = true;

    loadRecords(json::object(), json::object());
  }

  void TearDown() override {
    resetAllLayers();
    extraWidth = 0;
    platform::setIdle(nullptr);
    platform::setClock(nullptr);
    unsetenv("RA");
    std::filesystem::current_path(oldCwd_);
    std::filesystem::remove_all(root_);
  }

  // The caller's and the board's records as the host files would give them; the time left is
  // minutesLeftField from now on.
  void loadRecords(const json& config, const json& exitInfo, const json& limits = json::object()) {
    unloadRecords();
    host.config = new ConfigRecord(fixture::configRecord(withNodeDirectory(config)));
    host.exitInfo = new SessionRecord(fixture::sessionRecord(exitInfo));
    host.limits = fixture::limitsRecord(limits);
    host.dailyMinutes = host.limits.dailyMinutes();
    host.hostFilesLoaded = true;
    supervision.commitMoment = sessionSeconds();
  }

  void unloadRecords() {
    delete host.config;
    delete host.exitInfo;
    host = HostFiles{};
  }

  // Files of the board, written by the fixture writer (USERON.BBS, activity files, screens).
  void writeBoard(const json& description) { fixture::writeBoard(description, root_); }

  void writeFile(const std::string& relative, const std::string& bytes) {
    std::ofstream(root_ + "/" + relative, std::ios::binary) << bytes;
  }

  const std::string& root() const { return root_; }

  platform::FakeClock clock_;
  platform::FakeIdle idle_{clock_};

 private:
  json withNodeDirectory(json config) {
    if (!config.contains("nodeDirectory")) config["nodeDirectory"] = root_ + "/NODES";
    return config;
  }

  std::string root_;
  std::filesystem::path oldCwd_;
};

inline std::string str(const Str& s) { return s.str(); }

}  // namespace textworld
