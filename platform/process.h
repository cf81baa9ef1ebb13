// Process-level services: the exit, the screen dump, signals, external program execution.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Ends the process. Tests install a handler that throws or records instead.
using ExitHandler = void (*)(int code);
void setExitHandler(ExitHandler handler);
[[noreturn]] void processExit(int code);

// Things to do on every way out of the process (terminal restored, socket removed, dump).
void atProcessExit(void (*fn)());
void runExitActions();

// A report the sysop must be able to read after the program has ended (code page 437 text):
// it goes to standard error, as UTF-8, once the terminal has been given back at exit, so that
// it is not lost with the alternate screen; with `toLog` also to the report logger at once.
void reportAtExit(std::string_view text, bool toLog = true);
// The program's log, once it is known; the logger says false while it cannot write yet.
using ReportLogger = bool (*)(const std::string& text);
void setReportLogger(ReportLogger logger);
// The reports waiting for the exit (tests look at them).
const std::vector<std::string>& pendingReports();
// Prints the waiting reports on standard error and forgets them; processExit does this last.
void printPendingReports();
void clearPendingReports();

// ZYN_SCREEN_DUMP: the 4000 bytes of the local screen, then cursor column and row.
void writeScreenDumpIfAsked();

// Signals: SIGHUP/SIGTERM (and SIGINT without a sysop terminal) mark the carrier lost.
void installSignalHandlers(bool sysopTerminal);
bool carrierLostBySignal();
void clearSignalState();

}  // namespace platform
