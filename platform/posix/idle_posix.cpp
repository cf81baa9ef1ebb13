#include <poll.h>

#include "platform/idle.h"

namespace platform {
namespace {

int watched[kWatchSlots] = {-1, -1, -1, -1};
void (*beforeWait)() = nullptr;
constexpr int kMaxExtraHooks = 4;
void (*extraHooks[kMaxExtraHooks])() = {};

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
    // One quantum: 10 ms, or less when input arrives.
    poll(fds, static_cast<nfds_t>(n), 10);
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
