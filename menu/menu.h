// The menu shell: the host's menu files and the menu model, the main loop and lightbar, the
// command executor, the screen decorations, the log and activity files, external programs and
// the swapping launcher.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/files.h"
#include "session/records.h"
#include "text/pstring.h"

// ---- Menu files and the menu model -------------------------------------------------------------

// One record of a host menu file. The same layout serves the header, the settings record, the
// redirect records and the items; what a field means depends on the kind of record.
struct MenuRecord {
  static constexpr size_t kSize = 464;
  uint8_t raw[kSize] = {};

  ZYN_U8_FIELD(type, setType, 0)
  ZYN_U16_FIELD(minSecurity, setMinSecurity, 1)
  ZYN_U16_FIELD(maxSecurity, setMaxSecurity, 3)  // 0: no upper limit
  uint8_t requiredFlags(int set) const { return raw[9 + set]; }  // set 0..3 = A..D
  void setRequiredFlags(int set, uint8_t v) { raw[9 + set] = v; }
  ZYN_U8_FIELD(flashesPerLine, setFlashesPerLine, 17)
  ZYN_I32_FIELD(idleThreshold, setIdleThreshold, 19)
  ZYN_I32_FIELD(flashDelay, setFlashDelay, 23)
  ZYN_I32_FIELD(width, setWidth, 27)
  ZYN_I32_FIELD(column, setColumn, 31)
  ZYN_I32_FIELD(row, setRow, 35)
  // Redirect records: one bit per node, bit (n mod 8) of byte (n div 8). The field holds nodes
  // 0 to 255; any other node number is never named.
  static constexpr size_t kNodeBits = 39, kNodeBitsSize = 32;
  bool nodeBit(int node) const {
    if (node < 0 || node >= static_cast<int>(kNodeBitsSize * 8)) return false;
    return (raw[kNodeBits + node / 8] >> (node % 8)) & 1;
  }
  void setNodeBit(int node, bool on);
  ZYN_TEXT_FIELD(displayText, setDisplayText, 131, 135)
  ZYN_TEXT_FIELD(hotkey, setHotkey, 267, 8)
  static constexpr size_t kHotkeyCharacter = 268;  // first character of hotkey, read raw
  ZYN_TEXT_FIELD(data, setData, 276, 135)
  ZYN_U8_FIELD(foreground, setForeground, 412)
  ZYN_U8_FIELD(background, setBackground, 413)

  bool hasAutomaticHotkey() const;
};

// The one-character hotkey of code 1: the host runs such an item without a key press.
inline const Str kAutomaticHotkey = Str::ofChar('\x01');

// One record of the host's LANGUAGE.RA; record k (from 0) is language k + 1.
struct LanguageRecord {
  static constexpr size_t kSize = 466;
  uint8_t raw[kSize] = {};

  ZYN_TEXT_FIELD(menuDirectory, setMenuDirectory, 83, 60)
  ZYN_TEXT_FIELD(textDirectory, setTextDirectory, 144, 60)
};

struct LogoSlot {
  bool active = false;
  bool drawn = false;
  int32_t lastChange = 0;
  uint16_t interval = 0;
  Str fileMask;
  uint16_t row = 0, column = 0;
  int32_t lastPick = 0;
};

struct RandomLine {
  bool enabled = false;
  Str fileName;
  uint8_t foreground = 0, background = 0, column = 0, row = 0, width = 0;
};

struct PromptSettings {
  bool enabled = false;
  uint8_t row = 0, column = 0;
  Str directory, fileMask;
};

struct Menu {
  static constexpr int kMaxItems = 120;
  static constexpr int kMaxScreens = 5;
  static constexpr int kLogoSlots = 10;
  static constexpr int kShownTextCapacity = 76;
  static constexpr int kDirectoryCapacity = 60;
  static constexpr int kScreenNameCapacity = 80;
  static constexpr uint8_t kNoHotkey = 0;

  Str menuDirectory, textDirectory;

  MenuRecord header;
  uint8_t normalForeground = 0, normalBackground = 0;
  uint8_t highlightForeground = 0, highlightBackground = 0;
  bool flashingEnabled = true;

  RandomLine randomLine;
  uint8_t flashesPerLine = 0;
  int32_t idleThreshold = 100;
  int32_t flashDelay = 0;

  Str screens[kMaxScreens];
  int screenCount = 0;

  // Items numbered 1..itemCount; itemCount 0 means no item remains for the caller, and the
  // main loop must not draw or select anything.
  MenuRecord items[kMaxItems];
  int itemCount = 0;
  // Key of item i at hotkeys[i - 1]; kNoHotkey for items run by the host's automatic hotkey.
  // Every item keeps its key, so hotkeys covers all kMaxItems.
  uint8_t hotkeys[kMaxItems] = {};
  Str shownText[kMaxItems];

  LogoSlot logoSlots[kLogoSlots];
  PromptSettings prompt;
  Str userdoesText;

  // What the last load left out because the model has no room for it (the sysop is told in
  // the log).
  int itemsLeftOut = 0;
  int screensLeftOut = 0;

  MenuRecord& item(int i) { return items[i - 1]; }
  const MenuRecord& item(int i) const { return items[i - 1]; }
  uint8_t hotkey(int i) const { return hotkeys[i - 1]; }
};
extern Menu menu;

// Kept across loads: set only by a redirect record naming this node.
extern Str handOverName;
extern MenuRecord returnRecord;

// Menu and text directories for the caller's language (LANGUAGE.RA, else CONFIG.RA).
void resolveMenuDirectories();
// menuDirectory + "\" + name + ".mnu", doubled backslashes collapsed.
Str menuFilePath(const Str& name);
// Fills the model from an open menu file positioned at its start; leaves it at its end. A
// file that ends before its settings record is a run-time error (read past end).
void loadMenu(platform::DosFile& file);
// Ends the item records' life at the end of a menu cycle.
void releaseMenuItems();
// The text that items the caller may not use show in place of their own.
Str noAccessText();
// The access test of an item for the caller of the loaded session record.
bool callerMayUse(const MenuRecord& record);

// ---- Activity file and log lines ------------------------------------------------------------------

extern Str lastActivityText;

// Appends a time-stamped line to the host's log file; writes nothing when there is no log file.
void writeLogLine(const Str& text);
// Rewrites this node's activity file; lastActivityText changes even when the file cannot be written.
void writeActivity(const Str& text);
// nodeDirectory + "\USERDOES." + node, doubled backslashes collapsed.
Str activityFilePath();
// Deletes this node's activity file at exit (installed as the session core's hook).
void deleteActivityFile();

// Expansion of the host-style "*" codes in the log file name; the external-programs part
// points this at expandMetacharacters. Empty: the name is used as it is.
extern Str (*logFileNameExpander)(const Str& text);

// ---- Start-up ----------------------------------------------------------------------------------

// Installs the menu layer's entries in the session core's hooks.
void installMenuHooks();
