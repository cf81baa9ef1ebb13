// The process environment, and the run-time error that ends the program.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/process.h"

namespace platform {
namespace {

RuntimeErrorHandler runtimeErrorHandler = nullptr;

}  // namespace

std::string getEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool hasEnv(const char* name) { return std::getenv(name) != nullptr; }

void setEnv(const char* name, std::string_view value) { setenv(name, std::string(value).c_str(), 1); }

void setRuntimeErrorHandler(RuntimeErrorHandler handler) { runtimeErrorHandler = handler; }

void runtimeError(int code, const char* place) {
  if (runtimeErrorHandler) {
    runtimeErrorHandler(code, place);
  } else {
    // Printed once the terminal is given back, so the report is not lost on an alternate screen.
    reportAtExit("Runtime error " + std::to_string(code) + " at " + (place ? place : ""));
    runExitActions();
    printPendingReports();
  }
  processExit(code);
}

}  // namespace platform
