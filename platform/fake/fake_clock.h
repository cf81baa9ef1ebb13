// A clock the test sets and moves; time of day in hundredths since midnight, with a date.
#pragma once
#include "platform/clock.h"

namespace platform {

class FakeClock : public Clock {
 public:
  void set(int hour, int minute, int second, int hundredths = 0) {
    hundredthsOfDay_ = ((hour * 60 + minute) * 60 + second) * 100 + hundredths;
  }
  void setDate(int year, int month, int day) { date_ = DosDate{year, month, day, 0}; }
  // Moves forward; passing midnight starts the next day.
  void advance(long hundredths);
  long hundredthsOfDay() const { return hundredthsOfDay_; }
  DosTime timeOfDay() override;
  DosDate date() override { return date_; }
  // Moves with advance() only; set() changes the time of day, not the time that passed.
  int64_t elapsedMilliseconds() override { return elapsedMilliseconds_; }

 private:
  long hundredthsOfDay_ = 10L * 3600 * 100;  // 10:00:00.00
  DosDate date_{1996, 3, 7, 4};
  int64_t elapsedMilliseconds_ = 0;
};

}  // namespace platform
