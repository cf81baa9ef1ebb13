// The menu shell: the host's menu files and the menu model, the main loop and lightbar, the
// command executor, the screen decorations, the log and activity files, external programs and
// the swapping launcher.
#pragma once
#include <cstddef>
#include <cstdint>

#include "menu/menu_record.h"
#include "platform/files.h"
#include "toolbox/pstring.h"

// ---- Menu files and the menu model -------------------------------------------------------------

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
  static constexpr size_t kHotkeyCharacter = 268;  // first character of an item's hotkey, read raw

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
  // Key of item i at hotkeys[i - 1], as written (not upper-cased); kNoHotkey for items the host
  // runs by its automatic hotkey, so a key code of 0 must never be matched against it. Every
  // item keeps its key, so hotkeys covers all kMaxItems.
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

// ---- Start-up ----------------------------------------------------------------------------------

