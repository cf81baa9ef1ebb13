#include <sys/time.h>
#include <time.h>

#include "platform/clock.h"

namespace platform {
namespace {

// DOS read the time from the BIOS tick count (1193180/65536 = 18.2065 ticks a second), so the
// hundredths it reported stepped by about 5.5; menu timings were tuned to that.
constexpr double kTicksPerSecond = 1193180.0 / 65536.0;
constexpr int64_t kTimerHertz = 1193180;  // the timer's input; one tick every 65536 of its cycles
constexpr int64_t kCyclesPerTick = 65536;

// Timer cycles on the monotonic clock: whole ticks are this divided by kCyclesPerTick.
int64_t monotonicCycles() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kTimerHertz + static_cast<int64_t>(now.tv_nsec) * kTimerHertz / 1000000000;
}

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
  int64_t monotonicHundredths() override {
    const int64_t ticks = monotonicCycles() / kCyclesPerTick;
    return ticks * kCyclesPerTick * 100 / kTimerHertz;
  }
};

RealClock real;
Clock* current = &real;

}  // namespace

long realClockMicrosecondsToNextTick() {
  // Waits and durations are measured in monotonic ticks, so a wait ends at one of them. The time
  // of day ticks at the same rate on a phase of its own; waking for both would wake twice as
  // often, and what reads the time of day (the decorations) sees it move by a tick at every
  // monotonic one all the same.
  const int64_t cycles = monotonicCycles();
  const int64_t toMonotonicCycles = (cycles / kCyclesPerTick + 1) * kCyclesPerTick - cycles;
  return static_cast<long>((toMonotonicCycles * 1000000 + kTimerHertz - 1) / kTimerHertz) + 1;
}

int64_t monotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

Clock& clock() { return *current; }
void setClock(Clock* c) { current = c ? c : &real; }
Clock& realClock() { return real; }

}  // namespace platform
