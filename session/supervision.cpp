// Session supervision: the time limit, the inactivity watchdog, carrier, the hang-up, and the
// waits every polling loop is built on.
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "session/session.h"
#include "text/toolbox.h"

SupervisionState supervision;

namespace {

constexpr int32_t kSecondsPerDay = 24 * 3600;

constexpr auto kTimeLimitLogLine = scrambled("ZYN-DOOR :  user time limit exceeded, session ended");
constexpr auto kTimeUpMessage = scrambled("Sorry, your time for today is used up. Call again soon!");
constexpr auto kHangUpLogLine = scrambled("ZYN-DOOR :  dropping the line");

// Days since a fixed epoch, from the calendar date (proleptic Gregorian).
int32_t dayNumber(const platform::DosDate& d) {
  int y = d.year, m = d.month;
  if (m <= 2) { --y; m += 12; }
  return 365 * y + y / 4 - y / 100 + y / 400 + (153 * (m - 3) + 2) / 5 + d.day;
}

struct Moment {
  int32_t day;
  platform::DosTime time;
};

// The date and the time of day read together, so that a read across midnight never pairs the
// old day with the new time.
Moment now() {
  platform::Clock& clock = platform::clock();
  platform::DosDate before = clock.date();
  platform::DosTime time = clock.timeOfDay();
  platform::DosDate after = clock.date();
  if (dayNumber(after) != dayNumber(before)) time = clock.timeOfDay();
  return Moment{dayNumber(after), time};
}

int32_t sessionStartDay = 0;
bool sessionStartDaySet = false;

int32_t daysSinceStart(int32_t day) {
  if (!sessionStartDaySet) {
    sessionStartDay = day;
    sessionStartDaySet = true;
  }
  int32_t days = day - sessionStartDay;
  return days < 0 ? 0 : days;  // a clock set back never gives a session negative days
}

void log(const Str& text) {
  if (sessionHooks().writeLogLine) sessionHooks().writeLogLine(text);
}

// The ending shared by the time limit and the watchdog: the caller is told, the line dropped.
[[noreturn]] void endSessionWith(const Str& logLine, const Str& message) {
  log(logLine);
  supervision.supervisionEnabled = false;
  fossilPurgeInput();
  fossilPurgeOutput();
  clearScreen();
  sendColouredLine(0, 12, message);
  hangUp();
  supervision.supervisionEnabled = true;
  exitProgram(0);
}

}  // namespace

int32_t sessionSeconds() {
  Moment m = now();
  return daysSinceStart(m.day) * kSecondsPerDay + m.time.hour * 3600 + m.time.minute * 60 + m.time.second;
}

int32_t sessionHundredths() {
  Moment m = now();
  return daysSinceStart(m.day) * kSecondsPerDay * 100 + m.time.hour * 360000 + m.time.minute * 6000 +
         m.time.second * 100 + m.time.hundredths;
}

void startSupervisionClocks() {
  sessionStartDaySet = false;
  supervision.idleSeconds = 0;
  supervision.lastActivity = sessionSeconds();
  supervision.commitMoment = supervision.lastActivity;
}

void supervisionTick() {
  if (++supervision.tickCounter != 75) return;
  supervision.tickCounter = 0;
  if (!supervision.supervisionEnabled || !host.hostFilesLoaded) return;
  if (minutesLeft() <= 0) endSessionWith(Unscramble(kTimeLimitLogLine.str()), Unscramble(kTimeUpMessage.str()));
  drawStatusLine(host.exitInfo->statusPage());
  if (sessionHooks().checkNodeMessage) sessionHooks().checkNodeMessage();
  // A caller who dropped while the shell waits for a key is noticed here too, not only after
  // the next output.
  checkCarrier();
  supervision.idleSeconds = sessionSeconds() - supervision.lastActivity;
  if (supervision.idleSeconds >= host.config->inactivitySeconds())
    endSessionWith("ZYN-DOOR :  user inactivety whatchdoc", "WAKE UP!");
}

bool checkCarrier() {
  bool signalled = platform::carrierLostBySignal();
  if (!signalled && (session.localMode || carrierDetected())) return true;
  platform::consoleSetAttribute(0x0F);
  platform::consoleClearWindow();
  writeLocalLine("\xFE Error Carrier Lost");
  writeLocalLine(Str("\xFE Port ") + NumberToText(session.comPort));
  writeLocalLine(Str("\xFE Speed ") + NumberToText(session.baudRate));
  writeLocalLine(Str("\xFE Node ") + NumberToText(session.nodeNumber));
  platform::reportAtExit(std::string("\xFE Error Carrier Lost") + (signalled ? " (a hang-up or end signal)" : "") +
                         ": port " + std::to_string(session.comPort) + ", speed " + std::to_string(session.baudRate) +
                         ", node " + std::to_string(session.nodeNumber));
  exitProgram(0);
}

bool hangUp() {
  log(Unscramble(kHangUpLogLine.str()));
  if (session.localMode) {
    if (host.hostFilesLoaded) {
      closeHostFiles();
      while (platform::keyboardHasKey()) platform::keyboardReadByte();
      platform::consoleClearWindow();
      writeLocalLine("ALT-H STUFFED IN KEYBOARD BUFFER");
      writeLocalLine("THIS MAY NOT WORK ON EVERY PC/RA VERSION");
      waitFixed(3);
      stuffKeystroke(0, 0x23);
    }
    exitProgram(0);
  }
  fossilPurgeInput();
  fossilPurgeOutput();
  fossilSetDtr(false);
  waitFixed(30);
  fossilSetDtr(true);
  for (int attempt = 0; attempt < 7 && carrierDetected(); ++attempt) {
    fossilPurgeInput();
    fossilPurgeOutput();
    waitFixed(50);
    sendText("+++");
    waitFixed(150);
    sendText("ATH0\r\n");
    waitFixed(150);
  }
  return !carrierDetected();
}

namespace {

void waitHundredths(int32_t hundredths, bool interruptible) {
  int32_t start = sessionHundredths();
  for (;;) {
    if (sessionHundredths() - start >= hundredths) return;
    if (interruptible && (remoteKeyReady() || localKeyPressed())) return;
    releaseTimeSlice();
  }
}

}  // namespace

void waitInterruptible(int32_t hundredths) { waitHundredths(hundredths, true); }
void waitFixed(int32_t hundredths) { waitHundredths(hundredths, false); }

int32_t minutesLeft() {
  if (!host.exitInfo) return 0;
  return static_cast<int32_t>(host.exitInfo->minutesLeftField()) - (sessionSeconds() - supervision.commitMoment) / 60;
}

void addMinutes(int n) {
  host.exitInfo->setMinutesLeftField(static_cast<uint16_t>(host.exitInfo->minutesLeftField() + n));
  host.exitInfo->setMinutesUsedToday(static_cast<int16_t>(host.exitInfo->minutesUsedToday() - n));
}

void takeMinutes(int n) { addMinutes(-n); }

void stuffKeystroke(uint8_t character, uint8_t scanCode) { platform::keyboardPush({character, scanCode}); }
