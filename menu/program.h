// The shell's program start: the layers brought up in order, the usage screen, the shell's own
// switches.
#pragma once
#include "text/pstring.h"

struct ProgramState {
  bool runCommands = true;
  int32_t savedSelection = 0;
  Str versionText;
  Str activityPrefix;
};
extern ProgramState program;

// Steps 1 to 5 of the start: layers, usage hook, texts, command line, "/NORUN".
void startProgram(int argc, const char* const* argv);
// The title screen on the local screen only, cursor at column 1 row 22, then the exit path.
[[noreturn]] void showUsageScreen();
