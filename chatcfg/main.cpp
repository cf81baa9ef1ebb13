// chatcfg: the multi-line chatter's command in CONFIG.RA.
#include <cstdio>
#include <string>

#include "chatcfg/chatcfg.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "toolbox/toolbox.h"

int main(int, char** argv) {
  initTextLayer(argv[0]);
  platform::consoleReset();
  if (!platform::openSysopTerminal(false)) {
    std::fputs("chatcfg: run it at a terminal, in the BBS directory that holds CONFIG.RA\n", stderr);
    return 1;
  }
  // What the file layer has to say (a write refused, and why) is read after the exit too.
  platform::setFileNoticeHandler([](const std::string& text) { platform::reportAtExit("chatcfg: " + text, false); });
  int code = runChatcfg();
  platform::processExit(code);
}
