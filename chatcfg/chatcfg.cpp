#include "chatcfg/chatcfg.h"

#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "session/records.h"
#include "session/session.h"
#include "toolbox/toolbox.h"

namespace {

void writeLine(const Str& text) {
  platform::consoleWrite(text.view());
  platform::consoleWrite("\r\n");
}

// The closing line stays readable after the terminal's alternate screen is gone.
void writeClosingLine(const Str& text) {
  writeLine(text);
  std::string_view shown = text.view();
  while (!shown.empty() && shown.front() == ' ') shown.remove_prefix(1);
  platform::reportAtExit(std::string("chatcfg: ").append(shown), false);
}

// CONFIG.RA holds the host's whole configuration: it is read in full, only the chatter field
// changes, and it is replaced by rename so that nothing beyond the record and nothing on a
// failed write is ever lost. The DOS error of a failed read (100 for a short file) is returned.
int readConfig(std::string& contents) {
  const int error = platform::readWholeFile("CONFIG.RA", contents);
  if (error != platform::kDosOk) return error;
  return contents.size() >= ConfigRecord::kSize ? platform::kDosOk : platform::kDosReadPastEnd;
}

}  // namespace

int runChatcfg() {
  platform::consoleSetAttribute(0x0F);
  platform::consoleClearWindow();
  writeLine("                      [easy multiline chatter config!]");
  platform::consoleWrite("\r\n");
  writeLine(Str("    ") + Str(std::string(70, '\xB0')));

  std::string contents;
  if (const int error = readConfig(contents)) {
    platform::consoleWrite("\r\n");
    writeClosingLine("CONFIG.RA cannot be used in this directory: nothing was changed.");
    writeClosingLine(Str(platform::describeFileFault("CONFIG.RA", error, ConfigRecord::kSize)));
    return 1;
  }
  ConfigRecord record;
  std::copy(contents.begin(), contents.begin() + ConfigRecord::kSize, record.raw);

  Str command = editLine(5, 3, 70, record.multiChatCommand(), '\xB0');
  record.setMultiChatCommand(command);
  contents.replace(0, ConfigRecord::kSize, reinterpret_cast<const char*>(record.raw), ConfigRecord::kSize);

  platform::consoleWrite("\r\n\r\n");
  if (const int error = platform::rewriteWholeFile("CONFIG.RA", contents)) {
    writeClosingLine(Str("CONFIG.RA could not be written (DOS error ") + NumberToText(error) + "): nothing was changed.");
    return 1;
  }
  writeClosingLine("                    Tnx for using ZYN-TOOLS you FOOLS! :)");
  return 0;
}
