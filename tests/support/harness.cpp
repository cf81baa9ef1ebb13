/*
 * Builds the in-memory session for each scenario test and takes it down again. SetUp enters a
 * fresh temporary directory, installs the fake clock and idle wait, and turns the program's exit
 * into a thrown ProgramExit. It then resets keyboard, console and layers before starting the
 * session core. The screen helpers read cells of a character byte followed by its attribute byte.
 */
#include "support/harness.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/idle.h"
#include "menu/program.h"
#include "platform/process.h"

namespace {
// Throws so that exitCodeOf can catch the code instead of the process ending.
[[noreturn]] void throwExit(int code) { throw ProgramExit{code}; }
}  // namespace

void SessionHarness::SetUp() {
  char pattern[] = "/tmp/zyn-test-XXXXXX";
  workDir = mkdtemp(pattern);
  oldDir = std::filesystem::current_path();
  std::filesystem::current_path(workDir);
  platform::setClock(&clock);
  platform::setIdle(&idle);
  platform::setExitHandler(reinterpret_cast<platform::ExitHandler>(&throwExit));
  platform::keyboardReset();
  platform::setKeySource(nullptr);
  platform::consoleReset();
  resetAllLayers();
  initSessionCore();
}

void SessionHarness::TearDown() {
  resetAllLayers();
  std::filesystem::current_path(oldDir);
  std::error_code ignored;
  // Leaving workDir first lets it be removed, and the error_code overload keeps a failed removal
  // from throwing.
  std::filesystem::remove_all(workDir, ignored);
  platform::setClock(nullptr);
  platform::setIdle(nullptr);
  platform::setExitHandler(nullptr);
}

void SessionHarness::loadRecordsInMemory() {
  host.config = new ConfigRecord(config);
  host.exitInfo = new SessionRecord(exitInfo);
  host.hostFilesLoaded = true;
}

int SessionHarness::exitCodeOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ProgramExit& e) {
    return e.code;
  }
  return -1;
}

std::string SessionHarness::screenText(int row, int c1, int c2) {
  std::string s;
  // Each cell's character byte sits at cellOffset, so the default columns read the whole 80-column
  // row.
  for (int c = c1; c <= c2; ++c) s += static_cast<char>(platform::textScreen().cells[platform::cellOffset(c, row)]);
  return s;
}

uint8_t SessionHarness::attributeAt(int column, int row) {
  return platform::textScreen().cells[platform::cellOffset(column, row) + 1];
}

void SessionHarness::pressLocal(uint8_t character, uint8_t scan) { platform::keyboardPush({character, scan}); }
