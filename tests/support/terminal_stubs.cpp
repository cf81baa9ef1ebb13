// TEMPORARY: stand-ins for routines of the start-up, supervision, line and toolbox code, so the
// terminal tests link before that code is merged. Each is weak, so a real definition wins the
// moment it is linked; this file is deleted once all of them are on main.
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/line.h"
#include "platform/console.h"
#include "session/session.h"
#include "text/toolbox.h"

#define ZYN_STUB __attribute__((weak))

ZYN_STUB SessionState session;
ZYN_STUB SupervisionState supervision;

ZYN_STUB void supervisionTick() { ++supervision.tickCounter; }
ZYN_STUB bool checkCarrier() { return true; }
ZYN_STUB void releaseTimeSlice() { platform::idle().waitQuantum(); }

ZYN_STUB void waitInterruptible(int32_t hundredths) {
  for (int32_t i = 0; i < hundredths; ++i) {
    if (remoteKeyReady() || localKeyPressed()) return;
    releaseTimeSlice();
  }
}

namespace platform {
namespace {
Line* stubLine = nullptr;
}
ZYN_STUB Line* line() { return stubLine; }
ZYN_STUB void setLine(Line* l) { stubLine = l; }
}  // namespace platform

ZYN_STUB void fossilSendBlock(const uint8_t* bytes, int count) {
  int sent = 0;
  while (sent < count) {
    if (sent > 0) releaseTimeSlice();
    sent += platform::line()->sendBlock(bytes + sent, count - sent);
  }
}
ZYN_STUB bool fossilCharReady() { return platform::line()->charReady(); }
ZYN_STUB uint8_t fossilReadChar() { return platform::line()->readChar(); }

ZYN_STUB int32_t sessionSeconds() {
  platform::DosTime t = platform::clock().timeOfDay();
  return t.hour * 3600 + t.minute * 60 + t.second;
}

ZYN_STUB void WriteAt(int column, int row, const Str& text) {
  int offset = platform::cellOffset(column, row);
  for (int i = 1; i <= text.length() && offset >= 0 && offset < platform::kScreenBytes; ++i, offset += 2)
    platform::textScreen().cells[offset] = text.byteAt(i);
}

ZYN_STUB void SetCursor(int column, int row) {
  platform::textScreen().cursorColumn = static_cast<uint8_t>(column);
  platform::textScreen().cursorRow = static_cast<uint8_t>(row);
}
