// The menu cycle: host files, the menu file, its screens and items, and the polling loop that
// drives the decorations, the item refresh and the lightbar.
#include <cstdint>

#include "menu/menu.h"
#include "menu/program.h"
#include "menu/shell.h"
#include "nodes/nodes.h"
#include "platform/console.h"
#include "session/session.h"
#include "sysop/sysop.h"
#include "text/display.h"
#include "text/macros.h"
#include "toolbox/toolbox.h"

namespace {

constexpr int kMenuOpenAttempts = 100;
constexpr int32_t kRefreshInterval = 101;  // hundredths, compared modulo 256
constexpr uint8_t kReportAttribute = 0x0C;  // light red on black

uint16_t low16(int32_t value) { return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF); }
uint8_t low8(int32_t value) { return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFF); }

Str topMenuName() {
  const SessionRecord& caller = *host.exitInfo;
  return caller.menuStack(caller.menuStackPointer());
}

// A report on the local screen only, light red on black, then the exit path.
[[noreturn]] void endWithLocalReport(const Str& second) {
  platform::consoleSetAttribute(kReportAttribute);
  platform::consoleClearWindow();
  writeLocalLine("ERROR ");
  writeLocalLine(second);
  waitInterruptible(100);
  exitProgram(0);
}

// Other nodes or the host may hold the menu file for a moment: up to 100 attempts at once.
void openMenuFile(const Str& path, platform::DosFile& file) {
  // Read-only: the shell never writes a menu file, and a sysop's menus may not be writable.
  for (int attempt = 0; attempt < kMenuOpenAttempts; ++attempt)
    if (platform::dosOpen(path.view(), platform::OpenMode::Read, file) == platform::kDosOk) return;
  endWithLocalReport(Str("not found ") + path);
}

// A menu that leaves the caller nothing to choose cannot be shown: the sysop learns why.
void endIfNoItem(const Str& name, const Str& path) {
  if (menu.itemCount > 0) return;
  writeLogLine(Str("ZYN-menu  : menu '") + name + "' has no item for this caller");
  endWithLocalReport(Str("no item for this caller in ") + path);
}

void normaliseNodeDirectory() {
  ConfigRecord& config = *host.config;
  config.setNodeDirectory(ReplaceCode(config.nodeDirectory() + "\\", "\\\\", "\\"));
}

void showMenuScreens() {
  for (int s = 0; s < menu.screenCount; ++s) {
    moveCursor(1, 1);
    ShowTextFile(menu.screens[s], menu.textDirectory + "\\");
  }
}

void writeBrowsingActivity(const Str& name) {
  if (menu.userdoesText.empty())
    writeActivity(Str("ZYN-Menu :User browsing menu '") + name + "'");
  else
    writeActivity(Str("ZYN-Menu : ") + menu.userdoesText);
}

void firstSelection() {
  // A selection kept from the last menu may name an item this load no longer has.
  int32_t saved = program.savedSelection;
  program.current = saved > 0 && saved <= menu.itemCount ? saved : 1;
  drawItemHighlighted(program.current);
}

bool keyWaiting() { return localKeyPressed() || remoteKeyReady(); }

void refreshTick() {
  int32_t now = HundredthsSinceMidnight();
  if (((now - program.lastRefresh) & 0xFF) > kRefreshInterval) {
    program.lastRefresh = now;
    refreshItems();
  }
}

// ---- Keys ----

uint8_t upperKey(uint8_t k) { return UpperCase(Str::ofChar(static_cast<char>(k))).byteAt(1); }

// The last item whose hotkey field begins with `key`, 0 when none does.
int32_t lastItemWithHotkey(uint8_t key) {
  int32_t found = 0;
  for (int32_t j = 1; j <= menu.itemCount; ++j)
    if (menu.item(j).raw[Menu::kHotkeyCharacter] == key) found = j;
  return found;
}

// Selects the item of a hotkey; k becomes Enter when the item runs at once.
void takeHotkeys(uint8_t& k) {
  for (int32_t i = 1; i <= menu.itemCount; ++i) {
    uint8_t key = menu.hotkey(i);
    // An item without a key of its own (the host's automatic hotkey) answers no key, not even
    // a NUL from the caller.
    if (key == Menu::kNoHotkey || key != upperKey(k)) continue;
    drawItemNormal(program.current);
    if (int32_t j = lastItemWithHotkey(upperKey(k))) program.current = j;
    const MenuRecord& item = menu.item(program.current);
    if (item.row() < 24 && item.column() < 81) {
      drawItemHighlighted(program.current);
      if (host.exitInfo->userAttributes2() & 0x01) k = kKeyEnter;  // the caller's hot-keys setting
    } else {
      k = kKeyEnter;
    }
  }
}

// The four arrows as data: which coordinate moves, the step, where a search wraps, and where
// a search begins when the selected item lies off the screen.
struct ArrowRule {
  uint8_t scan;
  bool vertical;
  int32_t step;
  int32_t wrapLimit;  // a target at or beyond this (in the step's direction) wraps
  int32_t wrapTo;
  int32_t offScreenStart;
};
constexpr ArrowRule kArrows[] = {
    {platform::kScanUp, true, -1, 1, 25, 25},      // up: after row 1 comes row 24
    {platform::kScanDown, true, +1, 24, 0, 0},     // down: after row 24 comes row 1
    {platform::kScanRight, false, +1, 80, 0, 0},   // right: after column 80 comes column 1
    {platform::kScanLeft, false, -1, 1, 80, 81},   // left: after column 1 comes column 79
};
// One lap of the widest axis, twice: a search that finds nothing in that many steps never will
// (moving left never reaches column 80, so an item alone there would search for ever).
constexpr int kMaxArrowSteps = 2 * 82;

// The lightbar moves among the items on the screen only; the steps at the wrap touch row 0 or
// 25 and column 0 or 81, where an item would not be seen.
int32_t itemAt(int32_t row, int32_t column) {
  for (int32_t i = 1; i <= menu.itemCount; ++i)
    if (menu.item(i).row() == row && menu.item(i).column() == column && itemOnScreen(i)) return i;
  return 0;
}

int32_t firstItemOnScreen() {
  for (int32_t i = 1; i <= menu.itemCount; ++i)
    if (itemOnScreen(i)) return i;
  return 0;
}

void moveSelection(const ArrowRule& rule) {
  const int32_t o = program.current;
  drawItemNormal(o);
  const MenuRecord& old = menu.item(o);
  const bool fromScreen = itemOnScreen(o);
  const int32_t fixed = rule.vertical ? old.column() : old.row();
  // From off the screen the search starts at the edge the key moves away from, so it looks at
  // the screen's rows or columns and ends.
  int32_t target = fromScreen ? (rule.vertical ? old.row() : old.column()) : rule.offScreenStart;
  int32_t found = 0;
  for (int steps = 0; steps < kMaxArrowSteps && found == 0; ++steps) {
    target += rule.step;
    found = rule.vertical ? itemAt(target, fixed) : itemAt(fixed, target);
    if (found == 0 && (rule.step < 0 ? target <= rule.wrapLimit : target >= rule.wrapLimit)) target = rule.wrapTo;
  }
  if (found == 0 && !fromScreen) found = firstItemOnScreen();
  if (found != 0) program.current = found;
  drawItemHighlighted(program.current);
}

}  // namespace

// ---- Items ----

bool itemOnScreen(int32_t i) {
  const MenuRecord& item = menu.item(i);
  return item.row() >= 1 && item.row() <= 24 && item.column() >= 1 && item.column() <= 80;
}

// An item off the screen is never drawn: its position would land on the bottom row.
void drawItemNormal(int32_t i) {
  if (!itemOnScreen(i)) return;
  const MenuRecord& item = menu.item(i);
  moveCursor(low16(item.row()), low16(item.column()));
  sendColoured(menu.normalBackground, menu.normalForeground, PadVisible(item.displayText(), low8(item.width())));
}

void drawItemHighlighted(int32_t i) {
  if (!itemOnScreen(i)) return;
  const MenuRecord& item = menu.item(i);
  moveCursor(low16(item.row()), low16(item.column()));
  sendColoured(menu.highlightBackground, menu.highlightForeground,
               PadVisible(StripColourCodes(item.displayText()), low8(item.width())));
}

void refreshItems() {
  for (int32_t i = 1; i <= menu.itemCount; ++i) {
    const MenuRecord& item = menu.item(i);
    if (!(item.row() < 25 && item.column() < 81)) continue;
    // Expanding a text may change colours on the way; only the drawing may do that.
    const int16_t foreground = terminal.currentForeground;
    const int16_t background = terminal.currentBackground;
    const uint8_t attribute = platform::consoleAttribute();
    Str shown = ExpandMacros(StripColourCodes(PadVisible(item.displayText(), low8(item.width()))));
    terminal.currentForeground = foreground;
    terminal.currentBackground = background;
    platform::consoleSetAttribute(attribute);
    // The whole text is kept: a wide item cut short here would differ at every pass and be
    // redrawn every second.
    if (!(shown == menu.shownText[i - 1])) {
      drawItemNormal(i);
      menu.shownText[i - 1] = shown;
    }
  }
}

void handleMenuKey() {
  const int key = GetKey();
  const bool extended = key > kKeyExtended;
  uint8_t k = static_cast<uint8_t>(key % kKeyExtended);
  if (extended && k == scanOf(kKeyAltW)) showRandomLine();
  if (!extended) takeHotkeys(k);
  if (k == kKeyEnter && !extended) executeItem(program.current);
  if (!extended) return;
  for (const ArrowRule& rule : kArrows)
    if (rule.scan == k) moveSelection(rule);
}

// ---- The menu cycle ----

void runMenuCycle() {
  for (Str& text : menu.shownText) text = Str();
  if (menu.prompt.enabled) {
    releasePromptLines();
    menu.prompt.enabled = false;
  }
  // The PC speaker and the local Ctrl-Break check have no counterpart here.
  loadHostFiles();
  clearScreen();
  normaliseNodeDirectory();
  writeActivity("ZYN-Menu Started");
  resolveMenuDirectories();
  pollNodeMessages();
  if (program.menuReloadRequested) return;

  const Str name = topMenuName();
  writeLogLine(Str("ZYN-menu  : Browsing '") + name + "'");
  const Str path = menuFilePath(name);
  platform::DosFile file;
  openMenuFile(path, file);
  loadMenu(file);
  platform::dosClose(file);
  endIfNoItem(name, path);

  showMenuScreens();
  writeBrowsingActivity(name);
  refreshItems();
  firstSelection();
  startDecorations();

  for (;;) {
    logoPass();
    if (menu.prompt.enabled) promptStep();
    refreshTick();
    if (program.flashCount >= menu.flashesPerLine) {
      if (menu.flashesPerLine != 0) showRandomLine();
      program.flashCount = 0;
    }
    if (keyWaiting()) {
      handleMenuKey();
      program.idleCount = 0;
    } else {
      waitInterruptible(1);
      if (menu.flashingEnabled) program.idleCount += 10;
    }
    if (program.menuReloadRequested) {
      releaseMenuItems();
      return;
    }
    if (program.idleCount >= menu.idleThreshold) {
      flashItem();
      ++program.flashCount;
      program.idleCount = 0;
    }
  }
}

void runMenuCycles() {
  for (;;) runMenuCycle();
}
