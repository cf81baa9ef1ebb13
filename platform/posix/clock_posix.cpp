#include <sys/time.h>
#include <time.h>

#include "platform/clock.h"

namespace platform {
namespace {

// DOS read the time from the BIOS tick count (1193180/65536 = 18.2065 ticks a second), so the
// hundredths it reported stepped by about 5.5; menu timings were tuned to that.
constexpr double kTicksPerSecond = 1193180.0 / 65536.0;

// The clock is read on every key poll and every output; the conversion to local time is the
// dear part, and its answer changes only with the second.
const tm& localTimeOf(time_t seconds) {
  static time_t converted = -1;
  static tm local{};
  if (seconds != converted) {
    localtime_r(&seconds, &local);
    converted = seconds;
  }
  return local;
}

class RealClock : public Clock {
 public:
  DosTime timeOfDay() override {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    const tm& local = localTimeOf(tv.tv_sec);
    long ticks = static_cast<long>(static_cast<double>(tv.tv_usec) / 1e6 * kTicksPerSecond);
    int hundredths = static_cast<int>(static_cast<double>(ticks) * 100.0 / kTicksPerSecond);
    if (hundredths > 99) hundredths = 99;
    return DosTime{local.tm_hour, local.tm_min, local.tm_sec, hundredths};
  }
  DosDate date() override {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    const tm& local = localTimeOf(tv.tv_sec);
    return DosDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday};
  }
};

RealClock real;
Clock* current = &real;

}  // namespace

long realClockMicrosecondsToNextTick() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  // The tick count restarts with every second, as timeOfDay counts it.
  const long ticks = static_cast<long>(static_cast<double>(tv.tv_usec) / 1e6 * kTicksPerSecond);
  long next = static_cast<long>(static_cast<double>(ticks + 1) * 1e6 / kTicksPerSecond) + 1;
  if (next > 1000000) next = 1000000;
  return next > tv.tv_usec ? next - tv.tv_usec : 1;
}

int64_t monotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int64_t Clock::elapsedMilliseconds() { return monotonicMilliseconds(); }

Clock& clock() { return *current; }
void setClock(Clock* c) { current = c ? c : &real; }
Clock& realClock() { return real; }

}  // namespace platform
