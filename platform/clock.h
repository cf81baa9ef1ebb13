// The clock as DOS reported it: time of day with hundredths stepping by BIOS timer ticks, the
// date, and a monotonic count for the few places that measure real intervals.
#pragma once
#include <cstdint>

namespace platform {

struct DosTime {
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

struct DosDate {
  int year = 1980, month = 1, day = 1, dayOfWeek = 0;  // dayOfWeek 0 = Sunday
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DosTime timeOfDay() = 0;
  virtual DosDate date() = 0;
  // Milliseconds that never step back, for measuring real intervals; the real clock gives
  // monotonicMilliseconds().
  virtual int64_t elapsedMilliseconds();
};

Clock& clock();
void setClock(Clock* c);  // nullptr puts the real clock back

// Real clock: local time; hundredths advance in steps of one timer tick (18.2 a second).
Clock& realClock();
// Microseconds until the real clock's time of day next changes (the next timer tick, or the
// next whole second): no wait measured by the clock can end before then.
long realClockMicrosecondsToNextTick();
// Milliseconds on a clock that never steps back, for measuring real intervals.
int64_t monotonicMilliseconds();

}  // namespace platform
