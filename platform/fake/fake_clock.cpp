#include "platform/fake/fake_clock.h"

namespace platform {
namespace {

constexpr long kHundredthsPerDay = 24L * 3600 * 100;

// Days since 1 March of year 0 (proleptic Gregorian) and back, so that steps of any size land
// on a real date.
long dayNumber(int year, int month, int day) {
  if (month <= 2) {
    --year;
    month += 12;
  }
  return 365L * year + year / 4 - year / 100 + year / 400 + (153 * (month - 3) + 2) / 5 + day - 1;
}

DosDate dateOf(long days) {
  long year = (10000 * days + 14780) / 3652425;
  long dayOfYear = days - (365 * year + year / 4 - year / 100 + year / 400);
  if (dayOfYear < 0) {
    --year;
    dayOfYear = days - (365 * year + year / 4 - year / 100 + year / 400);
  }
  const long mi = (100 * dayOfYear + 52) / 3060;
  const int month = static_cast<int>((mi + 2) % 12 + 1);
  year += (mi + 2) / 12;
  const int day = static_cast<int>(dayOfYear - (mi * 306 + 5) / 10 + 1);
  // 1 March of year 0 was a Wednesday.
  const int dayOfWeek = static_cast<int>(((days + 3) % 7 + 7) % 7);
  return DosDate{static_cast<int>(year), month, day, dayOfWeek};
}

}  // namespace

void FakeClock::setDate(int year, int month, int day) {
  date_ = DosDate{year, month, day, dateOf(dayNumber(year, month, day)).dayOfWeek};
}

void FakeClock::advance(long hundredths) {
  monotonic_ += hundredths;
  stepWall(hundredths);
}

void FakeClock::stepWall(long hundredths) {
  long days = dayNumber(date_.year, date_.month, date_.day);
  long ofDay = hundredthsOfDay_ + hundredths;
  days += ofDay / kHundredthsPerDay;
  ofDay %= kHundredthsPerDay;
  if (ofDay < 0) {
    ofDay += kHundredthsPerDay;
    --days;
  }
  hundredthsOfDay_ = ofDay;
  date_ = dateOf(days);
}

DosTime FakeClock::timeOfDay() {
  long h = hundredthsOfDay_;
  return DosTime{static_cast<int>(h / 360000), static_cast<int>(h / 6000 % 60), static_cast<int>(h / 100 % 60),
                 static_cast<int>(h % 100)};
}

}  // namespace platform
