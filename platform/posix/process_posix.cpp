/*
 * Ends the process and watches its signals. processExit calls the exit handler, writes a screen
 * dump if ZYN_SCREEN_DUMP names a file, runs the registered exit actions last first, prints the
 * queued reports to standard error through cp437TextToUtf8, then exits without further cleanup.
 * Hang-up and terminate signals, and interrupt when there is no sysop terminal, only set a flag
 * that carrierLostBySignal returns; SIGUSR1 only asks for a dump, which is written on the next
 * such check.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/process.h"

namespace platform {
namespace {

ExitHandler exitHandler = nullptr;
constexpr int kMaxExitActions = 8;
void (*exitActions[kMaxExitActions])() = {};
int exitActionCount = 0;
volatile sig_atomic_t carrierLostFlag = 0;
volatile sig_atomic_t dumpRequested = 0;
ReportLogger reportLogger = nullptr;
std::vector<std::string> reports;

void onHangupSignal(int) { carrierLostFlag = 1; }
void onDumpSignal(int) { dumpRequested = 1; }

}  // namespace

void setExitHandler(ExitHandler handler) { exitHandler = handler; }

void atProcessExit(void (*fn)()) {
  for (int i = 0; i < exitActionCount; ++i)
    if (exitActions[i] == fn) return;
  // A function already registered is not added twice; past eight, further ones are dropped.
  if (exitActionCount < kMaxExitActions) exitActions[exitActionCount++] = fn;
}

void runExitActions() {
  // Last registered first, each once.
  while (exitActionCount > 0) {
    // The count drops before the call, so an action that ends up back here does not run itself
    // again.
    auto fn = exitActions[--exitActionCount];
    fn();
  }
}

void processExit(int code) {
  if (exitHandler) exitHandler(code);
  writeScreenDumpIfAsked();
  runExitActions();
  printPendingReports();
  // Only the low eight bits reach the exit status, e.g. 256 exits as 0.
  std::_Exit(code & 0xFF);
}

void reportAtExit(std::string_view text, bool toLog) {
  static bool logging = false;  // a failing log write reports too: no second round
  reports.emplace_back(text);
  if (!toLog || !reportLogger || logging) return;
  logging = true;
  reportLogger(std::string(text));
  logging = false;
}

void setReportLogger(ReportLogger logger) { reportLogger = logger; }

const std::vector<std::string>& pendingReports() { return reports; }

void clearPendingReports() { reports.clear(); }

void printPendingReports() {
  for (const std::string& text : reports) {
    std::string line = cp437TextToUtf8(text);
    line += '\n';
    size_t done = 0;
    while (done < line.size()) {
      ssize_t n = write(2, line.data() + done, line.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  reports.clear();
}

void writeScreenDumpIfAsked() {
  const char* path = std::getenv("ZYN_SCREEN_DUMP");
  if (!path || !*path) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  TextScreen& s = textScreen();
  uint8_t buffer[kScreenBytes + 2];
  for (int i = 0; i < kScreenBytes; ++i) buffer[i] = s.cells[i];
  buffer[kScreenBytes] = s.cursorColumn;
  buffer[kScreenBytes + 1] = s.cursorRow;
  ssize_t ignored = write(fd, buffer, sizeof buffer);
  (void)ignored;
  close(fd);
}

void installSignalHandlers(bool sysopTerminal) {
  struct sigaction sa {};
  sa.sa_handler = onHangupSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  if (!sysopTerminal) sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = onDumpSignal;
  // SA_RESTART only for the dump signal: a hang-up interrupts blocking calls with EINTR, a dump
  // request does not.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool carrierLostBySignal() {
  if (dumpRequested) {
    dumpRequested = 0;
    writeScreenDumpIfAsked();
  }
  return carrierLostFlag != 0;
}

// Only the hang-up flag is cleared; a pending dump request is kept.
void clearSignalState() { carrierLostFlag = 0; }

}  // namespace platform
