// The sysop hotkey table and the actions that belong to the status line and the time left.
#include <algorithm>
#include <cstdint>

#include "session/session.h"
#include "sysop/hotkeys.h"
#include "sysop/sysop.h"

namespace {

constexpr Hotkey kHotkeys[] = {
    {kKeyF1, showStatusPage}, {kKeyF1 + 1, showStatusPage}, {kKeyF1 + 2, showStatusPage},
    {kKeyF1 + 3, showStatusPage}, {kKeyF1 + 4, showStatusPage}, {kKeyF1 + 5, showStatusPage},
    {kKeyF1 + 6, showStatusPage}, {kKeyF1 + 7, showStatusPage}, {kKeyF1 + 8, showStatusPage},
    {kKeyF10, showStatusPage},
    {kKeyAltF1, runFunctionKey}, {kKeyAltF1 + 1, runFunctionKey}, {kKeyAltF1 + 2, runFunctionKey},
    {kKeyAltF1 + 3, runFunctionKey}, {kKeyAltF1 + 4, runFunctionKey}, {kKeyAltF1 + 5, runFunctionKey},
    {kKeyAltF1 + 6, runFunctionKey}, {kKeyAltF1 + 7, runFunctionKey}, {kKeyAltF1 + 8, runFunctionKey},
    {kKeyAltF10, runFunctionKey},
    {kKeyAltW, programRunner}, {kKeyAltE, editUser}, {kKeyAltR, sendFiles}, {kKeyAltU, receiveFiles},
    {kKeyAltS, newSecurity}, {kKeyAltG, lineNoise}, {kKeyAltH, forcedHangUp}, {kKeyAltJ, dosShell},
    {kKeyAltL, lockOut}, {kKeyAltZ, chatWithCaller}, {kKeyAltC, externalChat},
    {kKeyPgUp, moreMinutes}, {kKeyPgDn, fewerMinutes},
};

// The minutes left are an unsigned 16-bit field and the minutes used today a signed one: a
// change that would carry either past its range is made smaller instead of wrapping. (Minutes
// used today never go below zero: addMinutes stops them there.)
constexpr int32_t kMostMinutesLeft = 65535;
constexpr int32_t kMostMinutesUsed = 32767;

}  // namespace

const Hotkey* findHotkey(int code) {
  for (const Hotkey& h : kHotkeys)
    if (h.code == code) return &h;
  return nullptr;
}

void showStatusPage(int code) { drawStatusLine(code - kKeyF1 + 1); }

void moreMinutes(int) {
  const SessionRecord& s = *host.exitInfo;
  int32_t n = 2;
  n = std::min(n, kMostMinutesLeft - static_cast<int32_t>(s.minutesLeftField()));
  if (n > 0) addMinutes(n);
  drawStatusLine(2);
}

// Never below zero: taking two minutes from a caller with less than two left would wrap the
// unsigned minutes-left field into thousands of minutes.
void fewerMinutes(int) {
  int32_t n = std::min<int32_t>(2, minutesLeft());
  n = std::min(n, kMostMinutesUsed - static_cast<int32_t>(host.exitInfo->minutesUsedToday()));
  if (n > 0) takeMinutes(n);
  drawStatusLine(2);
}
