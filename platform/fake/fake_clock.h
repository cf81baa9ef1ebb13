// A clock the test sets and moves: the wall clock (time of day in hundredths since midnight,
// with a date) and the monotonic count beside it. Time passing moves both; setting the clock,
// or a step such as a daylight-saving change, moves the wall clock alone.
#pragma once
#include <cstdint>

#include "platform/clock.h"

namespace platform {

class FakeClock : public Clock {
 public:
  // The wall clock set to this time of day (or date), as the sysop or NTP would: the monotonic
  // count does not move.
  void set(int hour, int minute, int second, int hundredths = 0) {
    hundredthsOfDay_ = ((hour * 60 + minute) * 60 + second) * 100 + hundredths;
  }
  void setDate(int year, int month, int day);
  // Time passes: both clocks move forward; passing midnight starts the next day.
  void advance(long hundredths);
  // The wall clock alone steps, forward or back, across midnight and across days as far as it goes.
  void stepWall(long hundredths);
  long hundredthsOfDay() const { return hundredthsOfDay_; }
  DosTime timeOfDay() override;
  DosDate date() override { return date_; }
  int64_t monotonicHundredths() override { return monotonic_; }

 private:
  long hundredthsOfDay_ = 10L * 3600 * 100;  // 10:00:00.00
  DosDate date_{1996, 3, 7, 4};
  int64_t monotonic_ = 0;
};

}  // namespace platform
