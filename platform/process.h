// Process-level services: the exit, the screen dump, signals, external program execution.
#pragma once
#include <string>
#include <vector>

namespace platform {

// Ends the process. Tests install a handler that throws or records instead.
using ExitHandler = void (*)(int code);
void setExitHandler(ExitHandler handler);
[[noreturn]] void processExit(int code);

// Things to do on every way out of the process (terminal restored, socket removed, dump).
void atProcessExit(void (*fn)());
void runExitActions();

// ZYN_SCREEN_DUMP: the 4000 bytes of the local screen, then cursor column and row.
void writeScreenDumpIfAsked();

// Signals: SIGHUP/SIGTERM (and SIGINT without a sysop terminal) mark the carrier lost.
void installSignalHandlers(bool sysopTerminal);
bool carrierLostBySignal();
void clearSignalState();

}  // namespace platform
