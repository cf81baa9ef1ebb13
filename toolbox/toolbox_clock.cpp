// The DOS clock as the toolbox reports it.
#include "platform/clock.h"
#include "toolbox/toolbox.h"

void GetTimeOfDay(int32_t& hour, int32_t& minute, int32_t& second, int32_t& hundredths) {
  platform::DosTime now = platform::clock().timeOfDay();
  hour = now.hour;
  minute = now.minute;
  second = now.second;
  hundredths = now.hundredths;
}

int32_t SecondsSinceMidnight() {
  int32_t hour, minute, second, hundredths;
  GetTimeOfDay(hour, minute, second, hundredths);
  // Takes one clock reading per call, so the fields belong together; 23:59:59 gives 86399.
  return hour * 3600 + minute * 60 + second;
}

int32_t HundredthsSinceMidnight() {
  int32_t hour, minute, second, hundredths;
  GetTimeOfDay(hour, minute, second, hundredths);
  // The largest value, at 23:59:59.99, is 8639999, well inside int32_t.
  return hour * 360000 + minute * 6000 + second * 100 + hundredths;
}
