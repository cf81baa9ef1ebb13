// The moving parts of a menu screen: logo pictures that take turns in their slots, a random
// line, idle items that flash, and the prompt scroller. The polling loop calls them on every
// pass, so each returns at once, without disk access or output, when nothing is due.
#include <algorithm>
#include <string>
#include <vector>

#include "menu/menu.h"
#include "menu/program.h"
#include "menu/shell.h"
#include "platform/files.h"
#include "session/session.h"
#include "text/display.h"
#include "text/macros.h"
#include "text/textfile.h"
#include "toolbox/toolbox.h"

PromptScroller prompt;

namespace {

std::function<int32_t(int32_t)> randomSource;
uint32_t drawsSoFar = 0;

constexpr uint8_t kAllEntries = 0x3F;  // hidden files and directories count as logo entries
constexpr int kMaxRedraws = 1000;      // a choice that keeps repeating itself gives up

uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

uint16_t low16(int32_t value) { return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF); }
uint8_t low8(int32_t value) { return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFF); }

// Everything up to and including the last "\" (or "/") of a mask.
Str directoryPart(const Str& mask) {
  for (int p = mask.length(); p >= 1; --p)
    if (mask.at(p) == '\\' || mask.at(p) == '/') return mask.copy(1, p);
  return Str();
}

// The current line, its first `max` characters kept, and its line end.
Str readLine(TextFileReader& file, int max = Str::kMax) {
  Str line = file.read(max);
  while (!file.eoln()) file.read(Str::kMax);
  file.skipLineEnd();
  return line;
}

// A number as a text-file read of an integer takes it: blanks skipped, an optional sign, the
// digits. A line that holds no number there gives 0 and leaves the position alone.
int32_t readNumber(const Str& line, int& pos) {
  int p = pos;
  while (p <= line.length() && (line.at(p) == ' ' || line.at(p) == '\t')) ++p;
  int start = p;
  if (p <= line.length() && (line.at(p) == '-' || line.at(p) == '+')) ++p;
  int digits = p;
  while (p <= line.length() && line.at(p) >= '0' && line.at(p) <= '9') ++p;
  if (p == digits) return 0;
  int32_t value = 0;
  if (!TextToNumberChecked(line.copy(start, p - start), value)) return 0;
  pos = p;
  return value;
}

void skipOne(const Str& line, int& pos) {
  if (pos <= line.length()) ++pos;
}

struct PromptHeader {
  int32_t declaredCount = 0;
  bool bounce = false;
  int32_t delay = 0;
};

// "12 Y 4 0": the count, one separator, the flag word, the delay, one separator, a number
// nobody uses.
PromptHeader parsePromptHeader(const Str& line) {
  PromptHeader header;
  int pos = 1;
  header.declaredCount = readNumber(line, pos);
  skipOne(line, pos);
  header.bounce = pos <= line.length() && line.at(pos) == 'Y';
  while (pos <= line.length() && line.at(pos) != ' ') ++pos;
  header.delay = readNumber(line, pos);
  skipOne(line, pos);
  readNumber(line, pos);
  return header;
}

void drawPickedLogo(LogoSlot& slot, const std::vector<platform::FoundFile>& entries) {
  const int32_t count = static_cast<int32_t>(entries.size());
  int32_t pick = random(count) + 1;
  for (int tries = 0; pick == slot.lastPick && count > 1; ++tries)
    pick = tries < kMaxRedraws ? random(count) + 1 : slot.lastPick % count + 1;
  slot.lastPick = pick;
  moveCursor(slot.row, slot.column);
  if (count >= 1) ShowAnsiFile(Str(entries[pick - 1].name), directoryPart(slot.fileMask), slot.column);
}

}  // namespace

// ---- Random numbers ----

int32_t random(int32_t n) {
  if (n <= 0) return 0;
  int32_t value;
  if (randomSource) {
    value = randomSource(n);
  } else {
    // Seeded again from the time of day for every choice. The draws made so far go into the
    // seed as well: two choices within one clock tick must differ, or a loop that draws until
    // it gets another number would wait for the clock to move.
    uint32_t seed = static_cast<uint32_t>(HundredthsSinceMidnight()) * 2654435761u ^ (++drawsSoFar * 0x9E3779B9u);
    value = static_cast<int32_t>((static_cast<uint64_t>(mix(seed)) * static_cast<uint32_t>(n)) >> 32);
  }
  value %= n;
  if (value < 0) value += n;
  return value;
}

void setRandomSource(std::function<int32_t(int32_t n)> source) { randomSource = std::move(source); }

void resetDecorations() {
  randomSource = nullptr;
  drawsSoFar = 0;
  prompt = PromptScroller{};
}

// ---- Logos ----

void logoPass() {
  for (LogoSlot& slot : menu.logoSlots) {
    if (!slot.active) continue;
    const int32_t elapsed = SecondsSinceMidnight() - slot.lastChange;
    // After midnight the difference is negative: the change is due then too.
    if (slot.drawn && elapsed >= 0 && elapsed < slot.interval) continue;
    slot.drawn = true;
    drawPickedLogo(slot, platform::findFiles(slot.fileMask.view(), kAllEntries));
    slot.lastChange = SecondsSinceMidnight();
  }
}

// ---- The random line ----

void showRandomLine() {
  const RandomLine& settings = menu.randomLine;
  if (!settings.enabled) return;
  Str line;
  {
    TextFileReader file(TextFileReader::LineEnds::CrOrLf, "showRandomLine: reading the random-line file");
    if (file.open(settings.fileName) != platform::kDosOk) return;
    int32_t count = 0;
    while (!file.eof()) {
      readLine(file);
      ++count;
    }
    const int32_t pick = random(count) + 1;
    file.close();
    if (file.open(settings.fileName) != platform::kDosOk) return;
    for (int32_t n = 1; n <= pick && !file.eof(); ++n) line = readLine(file);
  }
  moveCursor(settings.row, settings.column);
  sendColoured(settings.background, settings.foreground, PadVisible(line, settings.width));
}

// ---- Flashing items ----

void flashItem() {
  const int32_t count = menu.itemCount;
  std::vector<int32_t> candidates;
  for (int32_t i = 1; i <= count; ++i)
    if (i != program.current && itemOnScreen(i)) candidates.push_back(i);
  // Nothing but the selected item on the screen: nothing to flash.
  if (candidates.empty()) return;
  int32_t pick = random(count) + 1;
  for (int tries = 1; pick == program.current || !itemOnScreen(pick); ++tries)
    pick = tries < kMaxRedraws ? random(count) + 1 : candidates[random(static_cast<int32_t>(candidates.size()))];

  const MenuRecord& item = menu.item(pick);
  moveCursor(low16(item.row()), low16(item.column()));
  sendColoured(menu.normalBackground, random(16), PadVisible(StripColourCodes(item.displayText()), low8(item.width())));
  for (int phase = 0; phase < 3; ++phase) {
    if (menu.prompt.enabled) promptStep();
    waitInterruptible(menu.flashDelay);
  }
  if (menu.prompt.enabled) promptStep();
  drawItemNormal(pick);
}

// ---- The prompt scroller ----

void allocatePromptLines() { prompt.lines.assign(PromptScroller::kLineBuffers + 1, Str()); }

void releasePromptLines() {
  std::vector<Str>().swap(prompt.lines);
  prompt.lineCount = 0;
}

void loadPromptFile() {
  prompt.lineCount = 0;
  prompt.declaredCount = 0;
  prompt.bounce = false;
  prompt.index = 0;
  prompt.forward = true;
  prompt.stepDelay = 1;
  if (prompt.lines.empty()) allocatePromptLines();

  const Str& directory = menu.prompt.directory;
  std::vector<platform::FoundFile> found = platform::findFiles((directory + menu.prompt.fileMask).view(), 0);
  // The list holds 500 names; files past them are never chosen.
  if (found.size() > PromptScroller::kMaxFiles) found.resize(PromptScroller::kMaxFiles);
  // No prompt file: the scroller has no lines and shows nothing.
  if (found.empty()) return;
  const Str name(found[random(static_cast<int32_t>(found.size()))].name);

  TextFileReader file(TextFileReader::LineEnds::CrOrLf, "loadPromptFile: reading the prompt file");
  if (file.open(directory + name) != platform::kDosOk) return;
  const PromptHeader header = parsePromptHeader(readLine(file));
  prompt.declaredCount = header.declaredCount;
  prompt.bounce = header.bounce;
  // Lines past the 300 buffers are left unread.
  const int32_t wanted = std::min<int32_t>(header.declaredCount, PromptScroller::kLineBuffers);
  while (prompt.lineCount < wanted && !file.eof()) {
    prompt.lines[++prompt.lineCount] = readLine(file, PromptScroller::kLineCapacity);
  }
  file.close();
  prompt.stepDelay = std::max<int32_t>(header.delay, 0) + 1;
}

void promptStep() {
  if (prompt.lineCount <= 0) return;
  const int32_t now = HundredthsSinceMidnight();
  const int32_t since = now - prompt.lastStep;
  if (since >= 0 && since < 5 * prompt.stepDelay) return;
  prompt.lastStep = now;
  setColours(prompt.savedBackground, prompt.savedForeground);
  prompt.index += prompt.forward ? 1 : -1;
  const Str line = prompt.lines[prompt.index];
  if (!prompt.forward && prompt.index == 1) {
    prompt.forward = true;
    prompt.index = 0;
  }
  if (prompt.index == prompt.lineCount) {
    // A single line has nowhere to turn back to: it simply repeats.
    if (prompt.bounce && prompt.lineCount > 1)
      prompt.forward = false;
    else
      prompt.index = 0;
  }
  moveCursor(menu.prompt.row, menu.prompt.column);
  sendText(line);
  prompt.savedForeground = terminal.currentForeground;
  prompt.savedBackground = terminal.currentBackground;
}

// ---- Start of a menu ----

void startDecorations() {
  prompt.savedForeground = 0;
  prompt.savedBackground = 0;
  showRandomLine();
  program.idleCount = 0;
  program.flashCount = 0;
  logoPass();
  if (menu.prompt.enabled) {
    prompt.lastStep = HundredthsSinceMidnight() - 1000;
    allocatePromptLines();
    loadPromptFile();
    promptStep();
  }
}
