#include "chatcfg/chatcfg.h"

#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "session/records.h"
#include "session/session.h"

namespace {

void writeLine(const Str& text) {
  platform::consoleWrite(text.view());
  platform::consoleWrite("\r\n");
}

// CONFIG.RA holds the host's whole configuration: it is read in full, only the chatter field
// changes, and it is replaced by rename so that nothing beyond the record and nothing on a
// failed write is ever lost.
bool readConfig(std::string& contents) {
  return platform::readWholeFile("CONFIG.RA", contents) == platform::kDosOk && contents.size() >= ConfigRecord::kSize;
}

}  // namespace

int runChatcfg() {
  platform::consoleSetAttribute(0x0F);
  platform::consoleClearWindow();
  writeLine("                      [easy multiline chatter config!]");
  platform::consoleWrite("\r\n");
  writeLine(Str("    ") + Str(std::string(70, '\xB0')));

  std::string contents;
  if (!readConfig(contents)) {
    platform::consoleWrite("\r\n");
    writeLine("CONFIG.RA was not found (or is too short) in this directory: nothing was changed.");
    return 1;
  }
  ConfigRecord record;
  std::copy(contents.begin(), contents.begin() + ConfigRecord::kSize, record.raw);

  Str command = editLine(5, 3, 70, record.multiChatCommand(), '\xB0');
  record.setMultiChatCommand(command);
  contents.replace(0, ConfigRecord::kSize, reinterpret_cast<const char*>(record.raw), ConfigRecord::kSize);

  platform::consoleWrite("\r\n\r\n");
  if (platform::rewriteWholeFile("CONFIG.RA", contents) != platform::kDosOk) {
    writeLine("CONFIG.RA could not be written: nothing was changed.");
    return 1;
  }
  writeLine("                    Tnx for using ZYN-TOOLS you FOOLS! :)");
  return 0;
}
