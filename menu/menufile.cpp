// The host's menu files: the directories of the caller's language, and the loading of a menu
// file into the menu model.
#include "menu/menu.h"
#include "session/session.h"
#include "toolbox/toolbox.h"

Menu menu;
Str handOverName;
MenuRecord returnRecord;

namespace {

// The text stands in for an item the caller may not use; executeItem recognises it.
constexpr auto kNoAccess = scrambled(" No access");

// The loader runs after loadHostFiles; without loaded records the caller is nobody.
const SessionRecord& callerRecord() {
  static const SessionRecord none;
  return host.exitInfo ? *host.exitInfo : none;
}

const ConfigRecord& configRecord() {
  static const ConfigRecord none;
  return host.config ? *host.config : none;
}

Str currentMenuName() {
  const SessionRecord& caller = callerRecord();
  return caller.menuStack(caller.menuStackPointer());
}

// Record k (from 0) of LANGUAGE.RA; false when the file is missing or too short.
bool readLanguageRecord(const Str& path, int language, LanguageRecord& record) {
  if (language < 1) return false;
  platform::DosFile file;
  // Opened for reading only: the shell never writes LANGUAGE.RA, and a host file the node may
  // not write must still give the caller's directories.
  if (platform::dosOpen(path.view(), platform::OpenMode::Read, file) != platform::kDosOk) return false;
  int error = platform::dosSeek(file, static_cast<long>(language - 1) * static_cast<long>(LanguageRecord::kSize));
  if (error == platform::kDosOk) error = platform::dosRead(file, record.raw, LanguageRecord::kSize);
  int closeError = platform::dosClose(file);
  return error == platform::kDosOk && closeError == platform::kDosOk;
}

// The reads of an open menu file are checked: a failure ends the process.
void readRecord(platform::DosFile& file, MenuRecord& record) {
  int error = platform::dosRead(file, record.raw, MenuRecord::kSize);
  if (error != platform::kDosOk) platform::runtimeError(error, "loadMenu: reading the menu file");
}

// Next record of step 6; false at the end. A piece of a record at the end is not a record.
bool readFurtherRecord(platform::DosFile& file, MenuRecord& record) {
  size_t got = 0;
  int error = platform::dosRead(file, record.raw, MenuRecord::kSize, &got);
  if (error == platform::kDosReadPastEnd) return false;
  if (error != platform::kDosOk) platform::runtimeError(error, "loadMenu: reading the menu file");
  return true;
}

uint16_t low16(int32_t value) { return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF); }

void startModel() {
  for (LogoSlot& slot : menu.logoSlots) slot = LogoSlot();
  menu.userdoesText = Str();
  menu.prompt = PromptSettings();
  menu.header = MenuRecord();
  menu.randomLine = RandomLine();
  menu.flashesPerLine = 0;
  menu.idleThreshold = 100;
  menu.flashDelay = 0;
  for (Str& screen : menu.screens) screen = Str();
  menu.screenCount = 0;
  menu.itemCount = 0;
  for (uint8_t& key : menu.hotkeys) key = Menu::kNoHotkey;
  menu.itemsLeftOut = 0;
  menu.screensLeftOut = 0;
}

void takeHeader(const MenuRecord& header) {
  menu.header = header;
  menu.normalForeground = header.raw[412];
  menu.normalBackground = header.raw[413];
  // Byte 0 holds the highlight attribute, foreground + 16 x background.
  menu.highlightBackground = header.raw[1];
  menu.highlightForeground = static_cast<uint8_t>(header.raw[0] - 16 * header.raw[1]);
  menu.flashingEnabled = !(header.displayText() == "N");
}

void takeRedirect(const MenuRecord& record) {
  if (!record.nodeBit(session.nodeNumber)) return;
  handOverName = record.data();
  returnRecord = record;
  returnRecord.setData(currentMenuName());
}

void addScreen(const Str& name) {
  if (menu.screenCount < Menu::kMaxScreens)
    menu.screens[menu.screenCount++] = (name + ".ans").copy(1, Menu::kScreenNameCapacity);
  else
    ++menu.screensLeftOut;
}

void takeSettings(const MenuRecord& settings) {
  addScreen(settings.data());
  Str randomFile = settings.displayText();
  if (!randomFile.empty() && !(randomFile == ";")) {
    RandomLine& line = menu.randomLine;
    line.enabled = true;
    line.fileName = randomFile;
    line.background = settings.raw[413];
    line.foreground = static_cast<uint8_t>(settings.raw[412] - 16 * settings.raw[413]);
    line.column = settings.raw[31];
    line.row = settings.raw[35];
    line.width = settings.raw[27];
  }
  menu.flashesPerLine = settings.flashesPerLine();
  int32_t threshold = settings.idleThreshold();
  menu.idleThreshold = threshold <= 100 ? 100 : threshold;
  menu.flashDelay = settings.flashDelay();
}

bool badLogoDigitSeen = false;

// "/LOGO", "/PROMPT" and "/USERDOES " in a type-0 record; a record may carry several.
void takeSpecialWords(const MenuRecord& record) {
  Str data = record.data();
  Str word = UpperCase(data);
  if (word.copy(1, 5) == "/LOGO") {
    char digit = data.length() >= 6 ? data.at(6) : '\0';
    if (digit >= '0' && digit <= '9') {
      LogoSlot& slot = menu.logoSlots[digit - '0'];
      slot.active = true;
      slot.interval = low16(record.width());
      slot.fileMask = record.displayText();
      slot.row = low16(record.row());
      slot.column = low16(record.column());
      slot.lastPick = 0;
      slot.drawn = false;
      slot.lastChange = SecondsSinceMidnight();
    } else {
      badLogoDigitSeen = true;
    }
  }
  if (word == "/PROMPT") {
    menu.prompt.enabled = true;
    // Prompt records keep the row where items keep the column, and the reverse.
    menu.prompt.row = record.raw[31];
    menu.prompt.column = record.raw[35];
    menu.prompt.directory = NthWord(record.displayText(), 1);
    menu.prompt.fileMask = NthWord(record.displayText(), 2);
  }
  if (word.find("/USERDOES ") > 0) menu.userdoesText = data.copy(11, Str::kMax);
}

void takeCandidate(MenuRecord& record, const Str& noAccess) {
  if (!callerMayUse(record)) record.setDisplayText(record.foreground() != 0 ? noAccess : Str());
  if (record.type() == 0 && !record.displayText().empty()) {
    takeSpecialWords(record);
    record.setDisplayText(Str());
  }
  Str text = record.displayText();
  if (text.empty()) return;
  bool automatic = record.hotkey() == automaticHotkey();
  if (automatic && (record.type() == 5 || record.type() == 40) && !(text == noAccess)) {
    addScreen(record.data());
    return;
  }
  if (menu.itemCount >= Menu::kMaxItems) {
    ++menu.itemsLeftOut;
    return;
  }
  menu.items[menu.itemCount] = record;
  menu.hotkeys[menu.itemCount] = automatic ? Menu::kNoHotkey : record.raw[Menu::kHotkeyCharacter];
  ++menu.itemCount;
}

void reportWhatWasLeftOut() {
  if (menu.itemsLeftOut > 0)
    writeLogLine(Str("ZYN-menu  : menu '") + currentMenuName() + "' has more than 120 items, " +
                 NumberToText(menu.itemsLeftOut) + " left out");
  if (menu.screensLeftOut > 0)
    writeLogLine(Str("ZYN-menu  : menu '") + currentMenuName() + "' has more than 5 screens, " +
                 NumberToText(menu.screensLeftOut) + " left out");
  if (badLogoDigitSeen)
    writeLogLine(Str("ZYN-menu  : menu '") + currentMenuName() + "' has a /LOGO record without a slot digit 0-9");
}

}  // namespace

Str noAccessText() { return Unscramble(kNoAccess.str()); }

bool callerMayUse(const MenuRecord& record) {
  const SessionRecord& caller = callerRecord();
  uint16_t security = caller.security();
  if (security < record.minSecurity()) return false;
  if (record.maxSecurity() != 0 && security > record.maxSecurity()) return false;
  for (int set = 0; set < 4; ++set)
    if (!FlagsInclude(caller.flags(set), record.requiredFlags(set))) return false;
  return true;
}

void resolveMenuDirectories() {
  const ConfigRecord& config = configRecord();
  int language = callerRecord().language();
  LanguageRecord record;
  if (readLanguageRecord("LANGUAGE.RA", language, record) ||
      readLanguageRecord(hostDirectoryPath("LANGUAGE.RA"), language, record)) {
    menu.menuDirectory = record.menuDirectory();
    menu.textDirectory = record.textDirectory();
  } else {
    menu.menuDirectory = config.menuPath();
    menu.textDirectory = config.textPath();
  }
  if (menu.textDirectory.empty()) menu.textDirectory = config.textPath();
  if (menu.menuDirectory.empty()) menu.menuDirectory = config.menuPath();
}

Str menuFilePath(const Str& name) { return ReplaceCode(menu.menuDirectory + "\\" + name + ".mnu", "\\\\", "\\"); }

void loadMenu(platform::DosFile& file) {
  startModel();
  badLogoDigitSeen = false;

  MenuRecord record;
  readRecord(file, record);
  takeHeader(record);
  readRecord(file, record);  // record 1 holds nothing the shell uses

  readRecord(file, record);
  while (record.type() == 1) {
    takeRedirect(record);
    readRecord(file, record);
  }
  takeSettings(record);

  Str noAccess = noAccessText();
  while (readFurtherRecord(file, record)) takeCandidate(record, noAccess);
  reportWhatWasLeftOut();
}

void releaseMenuItems() {
  menu.itemCount = 0;
  for (uint8_t& key : menu.hotkeys) key = Menu::kNoHotkey;
}
