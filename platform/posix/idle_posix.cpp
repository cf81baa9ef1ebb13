#include <poll.h>
#include <time.h>

#include "platform/clock.h"
#include "platform/idle.h"

namespace platform {
namespace {

int watched[kWatchSlots] = {-1, -1, -1, -1, -1};
void (*beforeWait)() = nullptr;
constexpr int kMaxExtraHooks = 4;
void (*extraHooks[kMaxExtraHooks])() = {};

// Every wait of the program is measured by the DOS clock, whose time of day moves only once a
// timer tick (about 55 ms): waking before the next tick could only find the same time again.
// So a quiet wait blocks until that tick (or until input or a signal comes), not for a fixed
// 10 ms: a pass of the menu's polling loop still ends at the next tick, as it did, with one
// wake-up instead of five. With any other clock installed the quantum stays 10 ms.
constexpr long kQuantumMicroseconds = 10000;
constexpr long kMarginMicroseconds = 200;  // wake just after the tick, never just before it

long quietWaitMicroseconds() {
  if (&clock() != &realClock()) return kQuantumMicroseconds;
  return realClockMicrosecondsToNextTick() + kMarginMicroseconds;
}

class PollIdle : public Idle {
 public:
  void waitQuantum() override {
    if (beforeWait) beforeWait();
    for (auto hook : extraHooks)
      if (hook) hook();
    pollfd fds[kWatchSlots];
    int n = 0;
    for (int fd : watched)
      if (fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
    const long wait = quietWaitMicroseconds();
    const timespec timeout{wait / 1000000, (wait % 1000000) * 1000};
    ppoll(fds, static_cast<nfds_t>(n), &timeout, nullptr);
  }
};

PollIdle real;
Idle* current = &real;

}  // namespace

Idle& idle() { return *current; }
void setIdle(Idle* i) { current = i ? i : &real; }
void watchInputFd(int slot, int fd) {
  if (slot >= 0 && slot < kWatchSlots) watched[slot] = fd;
}
void setBeforeWaitHook(void (*hook)()) { beforeWait = hook; }

void addBeforeWaitHook(void (*hook)()) {
  for (auto present : extraHooks)
    if (present == hook) return;
  for (auto& slot : extraHooks)
    if (!slot) {
      slot = hook;
      return;
    }
}

void removeBeforeWaitHook(void (*hook)()) {
  for (auto& slot : extraHooks)
    if (slot == hook) slot = nullptr;
}

}  // namespace platform
