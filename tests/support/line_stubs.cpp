// TEMPORARY: weak stand-ins for the start-up, supervision and host-file code the FOSSIL
// procedures call, so the line's tests link before that code is on main. A real definition
// wins the moment it is linked; delete this file once all of them are there.
#include "platform/idle.h"
#include "session/session.h"

#define ZYN_LINE_STUB __attribute__((weak))

ZYN_LINE_STUB SessionState session;
ZYN_LINE_STUB HostFiles host;
ZYN_LINE_STUB SupervisionState supervision;

ZYN_LINE_STUB void releaseTimeSlice() { platform::idle().waitQuantum(); }
ZYN_LINE_STUB void supervisionTick() { ++supervision.tickCounter; }
