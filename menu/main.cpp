// zyn-menu: the menu shell's program entry.
#include <string>

#include "menu/external.h"
#include "menu/menu.h"
#include "menu/program.h"
#include "menu/shell.h"
#include "menu/usage_text.h"
#include "nodes/nodes.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sysop_socket.h"
#include "platform/terminal.h"
#include "session/session.h"
#include "text/macros.h"
#include "toolbox/toolbox.h"

namespace {

// The caller's line is this process's standard input and output when the port the command
// line names is set to "stdio" (and the session is not local): that terminal is then the
// caller's, not the sysop's. The options are read as the session core reads them; the sysop
// terminal must be open before that, so that the usage screen and the start-up reports are seen.
bool callerOnStdio(int argc, const char* const* argv) {
  int32_t baud = -1, port = -1;
  for (int i = 1; i < argc; ++i) {
    const Str argument(argv[i] ? argv[i] : "");
    const Str upper = UpperCase(argument);
    for (const char* option : {"/B", "-B", "/P", "-P"}) {
      if (upper.find(option) != 1) continue;
      int32_t& field = option[1] == 'B' ? baud : port;
      int32_t value = 0;
      if (TextToNumberChecked(ReplaceCode(argument, option, ""), value)) field = value;
    }
    if (upper.find("/L") == 1 || upper.find("-L") == 1) baud = port = 0;
  }
  if (baud == 0 || port <= 0) return false;
  const std::string line = platform::getEnv(("ZYN_COM" + std::to_string(port)).c_str());
  return line.rfind("stdio", 0) == 0;
}

// Why the sysop socket is not offered goes to the host's log, once the host's files name it.
bool logSysopSocketProblem(const char* text) {
  if (!host.hostFilesLoaded) return false;
  writeLogLine(Str("ZYN-DOOR :  ") + Str(text));
  return true;
}

// Fatal reports go to the log too, once the host's files name it.
bool logReport(const std::string& text) {
  if (!host.hostFilesLoaded || !host.config) return false;
  writeLogLine(Str("ZYN-DOOR :  ") + Str(text));
  return true;
}

// A file the file layer refused or could not rewrite as it was is the sysop's to look into.
void logFileNotice(const std::string& text) {
  if (host.hostFilesLoaded) writeLogLine(Str("ZYN-DOOR :  ") + Str(text));
}

}  // namespace

int main(int argc, char** argv) {
  answerInformationOptions(argc, argv);
  const bool sysopTerminal = platform::openSysopTerminal(callerOnStdio(argc, argv));
  platform::openSysopSocketFromEnv(logSysopSocketProblem);
  platform::installSignalHandlers(sysopTerminal);
  platform::setFileNoticeHandler(logFileNotice);
  platform::setReportLogger(logReport);

  installShell();
  startProgram(argc, argv);
  runMenuCycles();
}
