// The sysop hotkey table and the actions that belong to the status line and the time left.
#include "session/session.h"
#include "sysop/hotkeys.h"
#include "sysop/sysop.h"

namespace {

// Alt keys whose actions are not built into this program yet are still used up.
void usedUp(int) {}

constexpr Hotkey kHotkeys[] = {
    {315, showStatusPage}, {316, showStatusPage}, {317, showStatusPage}, {318, showStatusPage},
    {319, showStatusPage}, {320, showStatusPage}, {321, showStatusPage}, {322, showStatusPage},
    {323, showStatusPage}, {324, showStatusPage},
    {360, usedUp}, {361, usedUp}, {362, usedUp}, {363, usedUp}, {364, usedUp},
    {365, usedUp}, {366, usedUp}, {367, usedUp}, {368, usedUp}, {369, usedUp},
    {kKeyAltW, usedUp}, {kKeyAltE, usedUp}, {kKeyAltR, usedUp}, {kKeyAltU, usedUp},
    {kKeyAltS, usedUp}, {kKeyAltG, usedUp}, {kKeyAltH, usedUp}, {kKeyAltJ, usedUp},
    {kKeyAltL, usedUp}, {kKeyAltZ, usedUp}, {kKeyAltC, usedUp},
    {kKeyPgUp, moreMinutes}, {kKeyPgDn, fewerMinutes},
};

}  // namespace

const Hotkey* findHotkey(int code) {
  for (const Hotkey& h : kHotkeys)
    if (h.code == code) return &h;
  return nullptr;
}

void showStatusPage(int code) { drawStatusLine(code - kKeyF1 + 1); }

void moreMinutes(int) {
  addMinutes(2);
  drawStatusLine(2);
}

// Never below zero: taking two minutes from a caller with less than two left would wrap the
// unsigned minutes-left field into thousands of minutes.
void fewerMinutes(int) {
  int32_t left = minutesLeft();
  takeMinutes(left >= 2 ? 2 : (left > 0 ? left : 0));
  drawStatusLine(2);
}
