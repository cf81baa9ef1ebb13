// The sysop's hotkey actions: the configured Alt-F commands, the program runner and its
// VORIVE.CFG, the transfers through batch files, the security change, line noise, hang-up, the
// DOS shell, lockout, the chats and the user editor. Each runs inside the key wait of whatever
// screen is showing and leaves that screen as it found it.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "platform/files.h"
#include "session/session.h"
#include "sysop/glyphs.h"
#include "sysop/hotkeys.h"
#include "sysop/sysop.h"
#include "text/display.h"
#include "toolbox/toolbox.h"

namespace {

void run(const Str& commandLine) {
  hook::runExternalProgram(commandLine);
}

// A batch file of the host's directory with the port and speed the door was started with.
Str batchCommand(const char* batchFile) {
  return hostDirectoryPath(batchFile) + NumberToText(session.comPort) + " " + NumberToText(session.baudRate);
}

// ---- Program runner ----

constexpr int kRunnerTop = 2;      // the window's top border; line k is on row k + 2
constexpr int kRunnerWidth = 78;   // columns 2 to 79, inside the borders
constexpr int kRunnerLineCapacity = 79;

Str runnerLine(int k) {
  return records::getText(host.vorive, records::kRunnerListSize, records::kRunnerEntrySize * (k - 1),
                          kRunnerLineCapacity);
}

void setRunnerLine(int k, const Str& text) {
  records::setText(host.vorive, records::kRunnerListSize, records::kRunnerEntrySize * (k - 1), kRunnerLineCapacity,
                   text);
}

// A line fills the window's width and no more: a 79-character line from the file would
// otherwise run over the right border.
Str runnerCells(const Str& text) {
  Str shown = text.copy(1, kRunnerWidth);
  return shown + Repeated(glyph::kMediumShade, kRunnerWidth - shown.length());
}

void drawRunnerLine(int k, int foreground) {
  WriteAtColour(2, kRunnerTop + k, foreground, 1, runnerCells(runnerLine(k)));
}

void drawRunnerWindow() {
  using namespace glyph;
  WriteAtColour(1, kRunnerTop, 9, 1,
                Str::ofChar(kDoubleTopLeft) + Repeated(kDoubleHorizontal, 51) + kTitleLeft + " ZYN-RUN Program Runner " +
                    kTitleRight + kDoubleHorizontal + kDoubleTopRight);
  for (int k = 1; k <= records::kRunnerLines; ++k) {
    WriteAtColour(1, kRunnerTop + k, 9, 1, Str::ofChar(kDoubleVertical));
    WriteAtColour(80, kRunnerTop + k, 9, 1, Str::ofChar(kDoubleVertical));
    drawRunnerLine(k, 7);
  }
  WriteAtColour(1, kRunnerTop + records::kRunnerLines + 1, 9, 1,
                Str::ofChar(kDoubleBottomLeft) + Repeated(kDoubleHorizontal, 2) + kTitleLeft + " ENTER WHEN DONE " +
                    kTitleRight + Repeated(kDoubleHorizontal, 57) + kDoubleBottomRight);
}

enum class RunnerExit { None, Enter, Escape };

// Edits line `line` in place; returns the line selected next and how the window was left.
int editRunnerLine(int line, RunnerExit& exit) {
  const int row = kRunnerTop + line;
  const Str original = runnerLine(line);
  const Str start = original.copy(1, kRunnerWidth);
  Str text = start;
  int pos = text.length();
  int next = line;
  exit = RunnerExit::None;
  while (next == line && exit == RunnerExit::None) {
    WriteAt(2, row, runnerCells(text));
    SetCursor(2 + pos, row);
    const int key = readLocalKeyCode();
    switch (key) {
      case kKeyBackspace:
        if (pos > 0) text.erase(pos--, 1);
        break;
      case kKeyTab: next = line + 1; break;
      case kKeyEnter: exit = RunnerExit::Enter; break;
      case kKeyEscape: exit = RunnerExit::Escape; break;
      case kKeyDel:
        if (pos < text.length()) text.erase(pos + 1, 1);
        break;
      case kKeyLeft: --pos; break;
      case kKeyRight: ++pos; break;
      case kKeyHome: pos = 0; break;
      case kKeyEnd: pos = text.length(); break;
      case kKeyUp: next = line - 1; break;
      case kKeyDown: next = line + 1; break;
      default:
        if (key >= 32 && key <= 255 && text.length() < kRunnerWidth) text.insert(Str::ofChar(static_cast<char>(key)), ++pos);
        break;
    }
    pos = std::clamp(pos, 0, text.length());
  }
  // A line longer than the window keeps its hidden end unless it was edited.
  if (!(text == start)) setRunnerLine(line, text);
  drawRunnerLine(line, 7);
  return next;
}

void writeRunnerList() {
  const int error = platform::rewriteWholeFile(
      hostDirectoryPath("VORIVE.CFG").view(),
      std::string_view(reinterpret_cast<const char*>(host.vorive), records::kRunnerListSize));
  if (error != platform::kDosOk) platform::runtimeError(error, "write VORIVE.CFG");
}

// ---- Uploader ----

struct UploaderRow {
  int foreground;
  const char* text;
};
constexpr int kUploaderWidth = 68;
constexpr UploaderRow kUploaderRows[] = {
    {9, ""},
    {12, "  this will run the \"ZUP.BAT\" in the ra dir with the following"},
    {12, "  Params 1,comport 2,baud 3,file 4,file enz enz"},
    {12, "  \"c:\\ra\\pro\\cexyz.exe /B%2 /P%1 /L57600 /SZ %3 %4 %6 %6 %7 %8 %9\""},
    {9, ""},
    {9, "                           Give The file(s)"},
    {15, nullptr},  // the entry field
    {9, ""},
    {13, ""},
    {9, ""},
};
constexpr int kUploaderEntryRow = 11;

void drawUploader() {
  using namespace glyph;
  // Rows 1 to 22 turn grey on black behind the window.
  uint8_t* cells = platform::textScreen().cells;
  for (int cell = 0; cell < 22 * platform::kScreenColumns; ++cell) cells[cell * 2 + 1] = 7;
  WriteAtColour(4, 4, 9, 1,
                Str::ofChar(kDoubleTopLeft) + Repeated(kDoubleHorizontal, 41) + kTitleLeft +
                    " ZYN-MENU Uploader v1.0 " + kTitleRight + kDoubleHorizontal + kDoubleTopRight);
  int row = 5;
  for (const UploaderRow& r : kUploaderRows) {
    WriteAtColour(4, row, 9, 1, Str::ofChar(kDoubleVertical));
    WriteAtColour(73, row, 9, 1, Str::ofChar(kDoubleVertical));
    const Str text = r.text ? Str(r.text) : Repeated(kMediumShade, kUploaderWidth);
    WriteAtColour(5, row, r.foreground, 1, text + Repeated(' ', kUploaderWidth - text.length()));
    ++row;
  }
  WriteAtColour(4, row, 9, 1,
                Str::ofChar(kDoubleBottomLeft) + Repeated(kDoubleHorizontal, 2) + kTitleLeft + " ENTER WHEN DONE " +
                    kTitleRight + Repeated(kDoubleHorizontal, 47) + kDoubleBottomRight);
}

// ---- New security ----

constexpr int kSecurityBoxColumn = 30;
constexpr int kSecurityBoxRow = 8;
constexpr int kSecurityColumn = 40;
constexpr int kSecurityRow = 11;
constexpr int kSecurityDigits = 5;
constexpr int32_t kHighestSecurity = 65535;

void drawSecurityBox() {
  using namespace glyph;
  const Str inner = Repeated(' ', 22);
  const Str lines[6] = {
      Str::ofChar(kDoubleTopLeft) + Repeated(kDoubleHorizontal, 22) + kDoubleTopRight,
      Str::ofChar(kDoubleVertical) + inner + kDoubleVertical,
      Str::ofChar(kDoubleVertical) + "     NEW SECURITY     " + kDoubleVertical,
      Str::ofChar(kDoubleVertical) + "         " + Repeated(kLightShade, 5) + "        " + kDoubleVertical,
      Str::ofChar(kDoubleVertical) + inner + kDoubleVertical,
      Str::ofChar(kDoubleBottomLeft) + Repeated(kDoubleHorizontal, 22) + kDoubleBottomRight,
  };
  for (int i = 0; i < 6; ++i) WriteAtColour(kSecurityBoxColumn, kSecurityBoxRow + i, 9, 1, lines[i]);
}

// ---- Line noise ----

// The noise generator, seeded from the clock at every burst.
struct Noise {
  uint32_t state;
  uint32_t below(uint32_t range) {
    state = state * 134775813u + 1u;
    return static_cast<uint32_t>((static_cast<uint64_t>(state) * range) >> 32);
  }
};

}  // namespace

// ---- The actions ----

void runFunctionKey(int code) {
  const Str entry = host.config->sysopFunctionKey(code - kKeyAltF1 + 1);
  if (entry.empty()) return;
  if (entry.at(1) == '#') {
    ShowTextFile(ReplaceAll(entry, "#", "") + ".ANS", Str());
    return;
  }
  pushScreen();
  writeLogLine(Str("ZYN-DOOR :  alt-f key pressed :") + entry);
  run(entry);
  popScreen();
}

void programRunner(int) {
  pushScreen();
  clearToTop();
  setColours(0, 15);
  sendText("Sysop is going to show u something!");
  drawRunnerWindow();
  int line = 1;
  RunnerExit exit = RunnerExit::None;
  while (exit == RunnerExit::None) {
    line = std::clamp(line, 1, records::kRunnerLines);
    drawRunnerLine(line, 15);
    const int next = editRunnerLine(line, exit);
    if (exit == RunnerExit::None) line = next;
  }
  writeRunnerList();
  clearScreen();
  if (exit == RunnerExit::Enter) run(runnerLine(line));
  popScreen();
}

void editUser(int) {
  writeLogLine("ZYN-DOOR :  sysop is editing user");
  saveLocalScreen();
  commitSessionRecord();
  const int16_t usedBefore = host.exitInfo->minutesUsedToday();
  UserEditor();
  readSessionRecord();
  // A Time Used the sysop typed is the caller's from now on: the reload's commit keeps it.
  if (host.exitInfo->minutesUsedToday() != usedBefore) host.usedTodayFromSysop = true;
  restoreLocalScreen();
  loadHostFiles();
}

void sendFiles(int) {
  pushScreen();
  clearScreen();
  setColours(0, 15);
  run(batchCommand("ZDOWN.BAT "));
  run("C:\\pallotex.exe");
  clearScreen();
  waitFixed(75);
  waitInterruptible(200);
  popScreen();
}

void receiveFiles(int) {
  pushScreen();
  moveCursor(24, 1);
  sendColouredLine(0, 12, Str());
  sendColoured(0, 12, "SYSOP IS TRYING TO SEND YOU A FILE");
  drawUploader();
  platform::consoleSetAttribute(0x1F);
  const Str files = editLine(5, kUploaderEntryRow, kUploaderWidth, Str(), glyph::kMediumShade);
  clearScreen();
  clearScreen();
  setColours(0, 15);
  if (files.length() > 1) run(batchCommand("ZUP.BAT ") + " " + files);
  clearScreen();
  run("C:\\vorqimeZ.exe");
  waitFixed(75);
  waitInterruptible(200);
  fossilPurgeInput();
  fossilPurgeOutput();
  popScreen();
}

// The entry takes at most five digits; a digit that would carry the value past 65535, which the
// field cannot hold, is refused like a sixth digit.
void newSecurity(int) {
  saveLocalScreen();
  drawSecurityBox();
  const int32_t current = host.exitInfo->security();
  const Str shown = NumberToText(current);
  WriteAtColour(kSecurityColumn, kSecurityRow, 9, 1, shown);
  int32_t value = current;
  int count = shown.length();
  int column = kSecurityColumn + count;
  int key;
  for (;;) {
    SetCursor(column, kSecurityRow);
    key = readLocalKeyCode();
    if (key == kKeyEnter || key == kKeyEscape) break;
    if (key >= '0' && key <= '9' && count < kSecurityDigits) {
      const int32_t longer = value * 10 + (key - '0');
      if (longer > kHighestSecurity) continue;
      value = longer;
      ++count;
      WriteAtColour(column++, kSecurityRow, 9, 1, Str::ofChar(static_cast<char>(key)));
    } else if (key == kKeyBackspace && count > 0) {
      WriteAtColour(--column, kSecurityRow, 9, 1, Str::ofChar(glyph::kLightShade));
      value /= 10;
      --count;
    }
  }
  if (key == kKeyEnter && value != current) host.exitInfo->setSecurity(static_cast<uint16_t>(value));
  loadHostFiles();
  restoreLocalScreen();
}

void lineNoise(int) {
  Noise noise{static_cast<uint32_t>(sessionHundredths())};
  const int length = 1 + static_cast<int>(noise.below(60));
  Str text;
  for (int i = 0; i < length; ++i) {
    const char c = static_cast<char>(noise.below(255));
    if (c != 7) text += c;  // no bell
  }
  sendText(text);
}

void forcedHangUp(int) {
  writeLogLine("ZYN-DOOR :  SYSOP FORCED HANGUP");
  hangUp();
}

void dosShell(int) {
  pushScreen();
  writeLogLine("ZYN-DOOR :  sysop is shelling to dos");
  clearToTop();
  setColours(0, 15);
  sendColouredLine(0, 12, "SYSOP HAS SHELLED TO DOS !!!");
  sendColouredLine(0, 15, Str());
  run(Str());  // the command interpreter
  popScreen();
}

void lockOut(int) {
  writeLogLine("ZYN-DOOR :  SYSOP LOCKED USER OUT");
  clearToTop();
  sendColouredLine(0, 12, "USER LOCK OUT !!!");
  sendColouredLine(0, 12, "DON'T EVER COME BACK!!!!");
  sendColouredLine(0, 15, Str());
  host.exitInfo->setSecurity(0);
  commitSessionRecord();
  writeLogLine("ZYN-DOOR :  FORCING HANGUP");
  hangUp();
}

void chatWithCaller(int) {
  if (sysopChatRunning) return;
  pushScreen();
  SysopChat();
  popScreen();
}

void externalChat(int) {
  pushScreen();
  writeLogLine("ZYN-DOOR :  is pressec alt-chat");
  run(host.config->externalChatCommand());
  popScreen();
}
