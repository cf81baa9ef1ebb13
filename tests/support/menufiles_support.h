// A small stage for the menu-file and log tests: a fresh temporary directory as the current
// one, the fake clock, the host records in memory, and the process end turned into an
// exception the test can catch.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "menu/program.h"
#include "platform/fake/fake_clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "session/session.h"

struct MenuTestExit {
  int code;
};

class MenuFilesStage : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zyn-menu-test-XXXXXX";
    workDir = mkdtemp(pattern);
    oldDir = std::filesystem::current_path();
    std::filesystem::current_path(workDir);
    platform::setClock(&clock);
    platform::setExitHandler(reinterpret_cast<platform::ExitHandler>(&throwExit));
    resetAllLayers();
  }
  void TearDown() override {
    resetAllLayers();
    std::filesystem::current_path(oldDir);
    std::error_code ignored;
    std::filesystem::remove_all(workDir, ignored);
    platform::setClock(nullptr);
    platform::setExitHandler(nullptr);
  }

  // The records as a loaded session has them; later changes go to host.config / host.exitInfo.
  void loadRecordsInMemory() {
    delete host.config;
    delete host.exitInfo;
    host.config = new ConfigRecord(config);
    host.exitInfo = new SessionRecord(exitInfo);
    host.hostFilesLoaded = true;
  }
  // The exit code fn ended the process with, or -1 when it returned.
  static int exitCodeOf(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const MenuTestExit& e) {
      return e.code;
    }
    return -1;
  }
  static std::string fileText(const std::string& path) {
    std::stringstream s;
    s << std::ifstream(path, std::ios::binary).rdbuf();
    return s.str();
  }

  platform::FakeClock clock;
  ConfigRecord config;
  SessionRecord exitInfo;
  std::string workDir, oldDir;

 private:
  [[noreturn]] static void throwExit(int code) { throw MenuTestExit{code}; }
};
