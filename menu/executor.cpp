// The menu commands the shell carries out itself, and the hand-over of every other command to
// the host: a three-record menu file that the host runs when the shell has ended.
#include <string>

#include "menu/external.h"
#include "menu/menu.h"
#include "menu/program.h"
#include "menu/shell.h"
#include "nodes/nodes.h"
#include "session/session.h"
#include "toolbox/toolbox.h"

namespace {

constexpr auto kBannerStart = scrambled("ZYN-Menu ");
constexpr auto kBannerEnd = scrambled(" - back to the board we go ...\r\n");
static_assert(sizeof kBannerStart.bytes == 9 && sizeof kBannerEnd.bytes == 32);

constexpr int kMenuNameLength = 8;
constexpr int kOptionLength = 20;

enum CommandType : uint8_t { kGotoMenu = 2, kRunProgram = 7, kWhosOnline = 52, kWhosOnlineToo = 54 };

// The go-to options and the field of the caller's record each one sets. "/FG=" does not hold
// "/F=", nor "/MG=" "/M=", so every option names at most one of them.
struct AreaOption {
  const char* pattern;
  void (SessionRecord::*set)(uint16_t);
};
constexpr AreaOption kAreaOptions[] = {
    {"/F=", &SessionRecord::setFileArea},
    {"/FG=", &SessionRecord::setFileGroup},
    {"/M=", &SessionRecord::setMsgArea},
    {"/MG=", &SessionRecord::setMsgGroup},
};

bool offScreenForReturn(const MenuRecord& item) { return item.row() > 24 || item.column() > 80; }

void applyOption(const Str& option) {
  for (const AreaOption& area : kAreaOptions) {
    if (option.find(area.pattern) == 0) continue;
    int32_t value = 0;
    // A value that is not a number names no area: the caller stays where he is.
    if (!TextToNumberChecked(ReplaceCode(option, area.pattern, ""), value)) continue;
    (host.exitInfo->*area.set)(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF));
  }
}

void goToMenu(const MenuRecord& item) {
  fossilPurgeOutput();
  clearScreen();
  const Str data = item.data();
  SessionRecord& caller = *host.exitInfo;
  caller.setMenuStack(caller.menuStackPointer(), NthWord(data, 1).copy(1, kMenuNameLength));
  for (int k = 1; !NthWord(data, k + 1).empty(); ++k)
    applyOption(UpperCase(NthWord(data, k + 1)).copy(1, kOptionLength));
  program.savedSelection = 1;
  program.menuReloadRequested = true;
}

void showWhosOnline(const MenuRecord& item) {
  fossilPurgeOutput();
  WhosOnline();
  if (offScreenForReturn(item)) program.savedSelection = 1;
}

void runProgram(int32_t i, const MenuRecord& item) {
  fossilPurgeOutput();
  clearScreen();
  writeLogLine(Str("ZYN-menu  : EXEC ") + item.data());
  writeActivity(Str());
  runExternalProgram(item.data());
  program.savedSelection = offScreenForReturn(item) ? 1 : i;
  program.menuReloadRequested = true;
}

[[noreturn]] void handOver(int32_t i, const MenuRecord& item) {
  fossilPurgeOutput();
  clearScreen();
  writeLogLine(Str("ZYN-menu  : MENUTYPE ") + NumberToText(item.type()) + " DATA :" + item.data());
  if (handOverName.empty())
    writeLogLine(Str("ZYN-menu  : no menu names a hand-over menu for node ") + NumberToText(session.nodeNumber));
  const std::string bytes = handOverMenuBytes(i);
  const int error = platform::rewriteWholeFile(menuFilePath(handOverName).view(), bytes);
  if (error != platform::kDosOk) platform::runtimeError(error, "executeItem: writing the hand-over menu");

  if (menu.prompt.enabled) releasePromptLines();
  clearScreen();
  sendColoured(0, 7, Unscramble(kBannerStart.str()));
  sendColoured(0, 15, program.versionText);
  sendColoured(0, 7, Unscramble(kBannerEnd.str()));
  exitProgram(0);
}

}  // namespace

std::string handOverMenuBytes(int32_t i) {
  MenuRecord command = menu.item(i);
  command.setWidth(0);
  command.setColumn(0);
  command.setRow(0);
  command.setDisplayText(";");
  command.setHotkey(automaticHotkey());
  std::string bytes;
  for (const MenuRecord* record : {&menu.header, &command, &returnRecord})
    bytes.append(reinterpret_cast<const char*>(record->raw), MenuRecord::kSize);
  return bytes;
}

void executeItem(int32_t i) {
  const MenuRecord& item = menu.item(i);
  if (item.displayText() == noAccessText()) return;
  const uint8_t type = item.type();
  if (program.runCommands && type == kGotoMenu) {
    goToMenu(item);
  } else if (program.runCommands && (type == kWhosOnline || type == kWhosOnlineToo)) {
    showWhosOnline(item);
  } else if (program.runCommands && type == kRunProgram) {
    runProgram(i, item);
  } else {
    handOver(i, item);
  }
}
