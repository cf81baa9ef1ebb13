// The session core: start-up and exit, the host's records, the caller's line, terminal output
// and input, the local ANSI interpreter, supervision and the sysop status line.
#pragma once
#include <cstdint>

#include "session/hooks.h"
#include "session/keycodes.h"
#include "session/records.h"
#include "toolbox/pstring.h"

// ---- Start-up, command line and exit --------------------------------------------------------

enum Multitasker : uint16_t {
  kDos = 0, kWindows = 1, kOs2 = 2, kDesqview = 3, kTopview = 4, kWindows95 = 5, kLinux = 6,
};

struct SessionState {
  int32_t baudRate = -1;
  int16_t comPort = -1;
  int16_t nodeNumber = 0;
  bool localMode = false;
  bool sliceUnderWindows95 = false;
  uint16_t multitasker = kDos;
  uint8_t multitaskerVersion[2] = {0, 0};  // low byte, high byte
  uint8_t defaultFileMode = 0x42;
};
extern SessionState session;

void initSessionCore();
// This layer's program-wide state as at start-up, the host's records freed and the hooks empty:
// the reset the tests start from.
void resetSessionLayer();
// Arguments without the program name; may call the usage hook.
void parseCommandLine(int argc, const char* const* argv);
void detectMultitasker();
void releaseTimeSlice();
void openSerialPort();
[[noreturn]] void exitProgram(int code);
const char* multitaskerName(uint16_t value);
// A line on the local screen only, at the cursor in the current colours (the fatal reports).
void writeLocalLine(const Str& text);

// ---- Host files ------------------------------------------------------------------------------

struct HostFiles {
  bool hostFilesLoaded = false;
  ConfigRecord* config = nullptr;
  SessionRecord* exitInfo = nullptr;
  LimitsRecord limits;
  uint16_t dailyMinutes = 0;
  uint16_t limitsSecurity = 0;
  Str fileAreaName, fileAreaText2, fileGroupName, msgAreaName, msgGroupName;
  Str userFirstName, userLastName;
  uint8_t vorive[1600] = {};  // VORIVE.CFG: twenty 80-byte entries
  bool afterExternalProgram = false;
  Str commitStamp;
  // LIMITS.RA held a record for the caller's own level at the last load: only then is the
  // minutes used today worked out from the daily minutes; otherwise it stays as the host wrote it.
  bool limitsForCaller = false;
  // The sysop typed the minutes used today in the user editor: from then on that value is kept
  // and only the minutes charged since are added to it.
  bool usedTodayFromSysop = false;
};
extern HostFiles host;

void loadHostFiles();
void readSessionRecord();
// A session starts with no record left over from a failed commit.
void forgetUnwrittenRecord();
void commitSessionRecord();
void closeHostFiles();
// RA directory + "\" + name, doubled backslashes collapsed.
Str hostDirectoryPath(const Str& name);

// ---- The caller's line (FOSSIL) ----------------------------------------------------------------

// The driver's port number, comPort - 1 (COM1 is 0); set by fossilInit.
extern uint16_t fossilPortIndex;
bool fossilInit(int port);
void fossilSendBlock(const uint8_t* bytes, int count);
void fossilSetDtr(bool raise);
bool carrierDetected();
bool fossilCharReady();
uint8_t fossilReadChar();
void fossilPurgeOutput();
void fossilPurgeInput();

// ---- Terminal output and input -----------------------------------------------------------------

struct TerminalState {
  int16_t currentForeground = -1;
  int16_t currentBackground = -1;
  bool macroExpansionEnabled = true;
  uint8_t screenDepth = 0;
};
extern TerminalState terminal;
extern const char* const AnsiForeground[16];
extern const char* const AnsiBackground[8];

void sendText(const Str& text);
void sendColoured(int32_t bg, int32_t fg, const Str& text);
void sendColouredLine(int32_t bg, int32_t fg, const Str& text);
void setColours(int32_t bg, int32_t fg);
void clearScreen();
// A clear followed by the cursor's home, as the sysop's and the nodes' screens start.
void clearToTop();
void moveCursor(int row, int column);
bool localKeyPressed();
// Waits for a local key; Escape (kSysopGoneKey) when no sysop can type any more.
uint8_t readLocalKey();
constexpr uint8_t kSysopGoneKey = kKeyEscape;
// The sysop's terminal ended or the console detached, and nobody can type a local key now.
bool sysopKeyboardGone();
bool remoteKeyReady();
uint8_t readRemoteKey();
Str editLine(int x, int y, int maxLength, const Str& initialText, char fillChar);
void pushScreen();
void popScreen();
void saveLocalScreen();
void restoreLocalScreen();

// ---- Local ANSI interpreter ----------------------------------------------------------------------

void interpretLocal(const Str& text);
void resetAnsiInterpreter();

// ---- Session supervision -------------------------------------------------------------------------

struct SupervisionState {
  uint32_t tickCounter = 0;
  bool supervisionEnabled = true;
  int32_t idleSeconds = 0;
  int32_t lastActivity = 0;   // sessionSeconds() of the caller's last sign of life
  int32_t commitMoment = 0;   // sessionSeconds() from which minutesLeftField counts down
  int64_t clockStart = 0;     // the monotonic count at which the session's clocks started
  bool clockStarted = false;
  bool endingFromWait = false;  // a wait is ending the session; the exit path's own waits do not start it again
};
extern SupervisionState supervision;

void supervisionTick();
bool checkCarrier();
bool hangUp();
void waitInterruptible(int32_t hundredths);
void waitFixed(int32_t hundredths);
int32_t minutesLeft();
// The whole minutes since the commit moment, which moves on by just those minutes: the seconds
// not yet charged carry over to the next commit.
int32_t chargeWholeMinutes();
// The two time fields' ranges: minutes left 0..65535, minutes used today 0..32767.
uint16_t minutesLeftInRange(int32_t minutes);
int16_t minutesUsedInRange(int32_t minutes);
void addMinutes(int n);
void takeMinutes(int n);
void stuffKeystroke(uint8_t character, uint8_t scanCode);
// Seconds and hundredths since the session's clocks started, on the monotonic clock: midnight,
// a daylight-saving change or the clock being set changes none of the durations measured here.
int32_t sessionSeconds();
int32_t sessionHundredths();
// Idle count 0 and the activity and commit moments set to now (start-up).
void startSupervisionClocks();

// ---- Sysop status line -----------------------------------------------------------------------------

void drawStatusLine(int page);
// The status line as at start-up: the banner from its beginning, no note.
void resetStatusBanner();
// A note for the sysop (a program that did not start, a refused shell): row 25 shows it in
// place of the status page for about ten seconds, then the page comes back. Local screen only.
void sysopNote(const Str& text);

// ---- The host's log file and the nodes' activity files -------------------------------------------

struct ActivityState {
  Str lastText;  // what this node's activity file was last set to, even when it could not be written
  Str prefix;    // the shell's name, in front of what a caller is doing
};
extern ActivityState activity;

// Appends a time-stamped line to the host's log file; writes nothing when there is no log file.
// The file's name may hold "*" codes, expanded by the hook the shell installs.
void writeLogLine(const Str& text);
// Rewrites this node's activity file with one line.
void writeActivity(const Str& text);
// A node's activity file: USERDOES.<node> in the node directory.
Str activityFilePath(int node);
