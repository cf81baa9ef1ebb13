// Giving the machine back while the program waits. The real form blocks in poll() on the
// caller's line and the sysop terminal for one 10 ms quantum or until input arrives; the fake
// moves the fake clock forward instead, so tests never sleep.
#pragma once

namespace platform {

class Idle {
 public:
  virtual ~Idle() = default;
  virtual void waitQuantum() = 0;
};

Idle& idle();
void setIdle(Idle* i);  // nullptr puts the real one back

// Descriptors the real idle wait watches for input (the line and the sysop terminal register
// themselves); -1 removes.
void watchInputFd(int slot, int fd);
// The sysop socket listens in kWatchSysopSocket; an attached sysop's connection is in
// kWatchSysopClient; a running door's terminal in kWatchProgram.
enum {
  kWatchLine = 0, kWatchTerminal = 1, kWatchSysopSocket = 2, kWatchSysopClient = 3, kWatchProgram = 4,
  kWatchSlots = 5
};

// Called just before blocking, so that a sysop terminal shows what the program drew.
void setBeforeWaitHook(void (*hook)());
// Further hooks that run after that one, each once (a sysop console on a socket draws next to
// the sysop terminal); at most a few.
void addBeforeWaitHook(void (*hook)());
void removeBeforeWaitHook(void (*hook)());

}  // namespace platform
