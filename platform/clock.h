// The clock as DOS reported it: time of day with hundredths stepping by BIOS timer ticks, the
// date, and beside them a count that no setting of the time of day moves, on which every
// duration is measured.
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
  // Hundredths since an arbitrary start, stepping by timer ticks like the time of day but never
  // moved by a daylight-saving change, an NTP step or the sysop setting the clock: time left,
  // idle counts, waits and a program's run are measured here; the time of day is only shown
  // and written.
  virtual int64_t monotonicHundredths() = 0;
};

Clock& clock();
void setClock(Clock* c);  // nullptr puts the real clock back

// Real clock: local time; hundredths advance in steps of one timer tick (18.2 a second).
Clock& realClock();
// Microseconds until the real clock's monotonic count next changes (its next timer tick): no
// wait measured by the clock can end before then.
long realClockMicrosecondsToNextTick();
// Milliseconds on a clock that never steps back, for measuring real intervals.
int64_t monotonicMilliseconds();

}  // namespace platform
