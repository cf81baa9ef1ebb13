// Session supervision: the time limit, the inactivity watchdog, carrier, the hang-up, and the
// waits every polling loop is built on.
#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "session/session.h"
#include "toolbox/toolbox.h"

SupervisionState supervision;

namespace {

constexpr auto kTimeLimitLogLine = scrambled("ZYN-DOOR :  user time limit exceeded, session ended");
constexpr auto kTimeUpMessage = scrambled("Sorry, your time for today is used up. Call again soon!");
constexpr auto kHangUpLogLine = scrambled("ZYN-DOOR :  dropping the line");

constexpr int32_t kMostMinutesLeft = 65535;  // the unsigned 16-bit field
constexpr int32_t kMostMinutesUsed = 32767;  // the signed 16-bit field, never written negative

// Hundredths on the monotonic clock since the session's clocks started.
int64_t sinceStart() {
  const int64_t now = platform::clock().monotonicHundredths();
  if (!supervision.clockStarted) {
    supervision.clockStart = now;
    supervision.clockStarted = true;
  }
  return now - supervision.clockStart;
}

// The ending shared by the time limit and the watchdog: the caller is told, the line dropped.
[[noreturn]] void endSessionWith(const Str& logLine, const Str& message) {
  writeLogLine(logLine);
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

int32_t sessionSeconds() { return static_cast<int32_t>(sinceStart() / 100); }

int32_t sessionHundredths() { return static_cast<int32_t>(sinceStart()); }

void startSupervisionClocks() {
  supervision.clockStarted = false;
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
  hook::checkNodeMessage();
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
  writeLogLine(Unscramble(kHangUpLogLine.str()));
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
  const int32_t start = sessionHundredths();
  const int32_t first = sessionHundredths() - start;
  for (;;) {
    const int32_t elapsed = sessionHundredths() - start;
    // The count a wait is measured on never goes back; should it ever, the wait ends rather
    // than lasting until the count has caught up.
    if (elapsed < first || elapsed >= hundredths) return;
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

int32_t chargeWholeMinutes() {
  const int32_t minutes = (sessionSeconds() - supervision.commitMoment) / 60;
  supervision.commitMoment += minutes * 60;
  return minutes;
}

uint16_t minutesLeftInRange(int32_t minutes) {
  return static_cast<uint16_t>(std::clamp<int32_t>(minutes, 0, kMostMinutesLeft));
}

int16_t minutesUsedInRange(int32_t minutes) {
  return static_cast<int16_t>(std::clamp<int32_t>(minutes, 0, kMostMinutesUsed));
}

// Both fields stay in their ranges: the minutes left would otherwise wrap from 0 to 65535, and
// the minutes used today go below zero.
void addMinutes(int n) {
  host.exitInfo->setMinutesLeftField(minutesLeftInRange(int32_t{host.exitInfo->minutesLeftField()} + n));
  host.exitInfo->setMinutesUsedToday(minutesUsedInRange(int32_t{host.exitInfo->minutesUsedToday()} - n));
}

void takeMinutes(int n) { addMinutes(-n); }

void stuffKeystroke(uint8_t character, uint8_t scanCode) { platform::keyboardPush({character, scanCode}); }
