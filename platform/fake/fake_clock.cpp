/*
 * Advancing moves both the time of day and the elapsed milliseconds; the time of day wraps at
 * midnight and bumps the date, and timeOfDay splits the hundredths into DOS fields.
 */
#include "platform/fake/fake_clock.h"

namespace platform {

void FakeClock::advance(long hundredths) {
  hundredthsOfDay_ += hundredths;
  elapsedMilliseconds_ += static_cast<int64_t>(hundredths) * 10;
  // A loop rather than an if, so an advance of several days rolls the date once per day.
  while (hundredthsOfDay_ >= 24L * 3600 * 100) {
    hundredthsOfDay_ -= 24L * 3600 * 100;
    ++date_.day;  // good enough for tests: no month roll-over
    date_.dayOfWeek = (date_.dayOfWeek + 1) % 7;
  }
}

DosTime FakeClock::timeOfDay() {
  long h = hundredthsOfDay_;
  // For example, 3723456 hundredths gives 10:20:34.56.
  return DosTime{static_cast<int>(h / 360000), static_cast<int>(h / 6000 % 60), static_cast<int>(h / 100 % 60),
                 static_cast<int>(h % 100)};
}

}  // namespace platform
