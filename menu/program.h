// The shell's program start: the layers brought up in order, the usage screen, the shell's own
// switches, and the main-loop state the menu cycles share.
#pragma once
#include "toolbox/pstring.h"

struct ProgramState {
  bool runCommands = true;           // false with "/NORUN": every command goes to the host
  bool menuReloadRequested = false;  // ends the current menu cycle
  int32_t current = 1;               // the selected item (1-based)
  int32_t savedSelection = 0;        // the item to select when the next menu starts; 0 = none
  int32_t idleCount = 0;             // idle polling passes, in steps of 10
  int32_t flashCount = 0;            // flashes since the random line last changed
  int32_t lastRefresh = 0;           // hundredths since midnight of the last refresh pass
  Str versionText;
};
extern ProgramState program;

// The shell's version, "1.06".
Str shellVersion();
// Points every hook of the lower layers at the shell's code. main() and the tests' shell stage
// both wire the program through this one call, before startProgram.
void installShell();
// The menu layer's program-wide state as at start-up, and every layer's, top to bottom: the
// reset each test of the shell starts from.
void resetMenuLayer();
void resetAllLayers();
// Steps 1 to 5 of the start: layers, usage hook, texts, command line, "/NORUN".
void startProgram(int argc, const char* const* argv);
// The title screen on the local screen only, cursor at column 1 row 22, then the exit path.
[[noreturn]] void showUsageScreen();
