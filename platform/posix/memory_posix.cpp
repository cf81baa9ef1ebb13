/*
 * Reports free memory as the MemAvailable figure of /proc/meminfo in bytes, capped at INT32_MAX
 * and reread at most once every five seconds, unless a test has fixed a value of zero or more. A
 * missing file or line counts as 0.
 */
#include <cstdio>
#include <ctime>

#include "platform/memory.h"

namespace platform {
namespace {

int32_t fixedValue = -1;
int32_t cached = 0;
time_t cachedAt = 0;

int32_t readMemAvailable() {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return 0;
  char line[128];
  long long kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) break;
  std::fclose(f);
  long long bytes = kb * 1024;
  return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

}  // namespace

int32_t freeMemoryBytes() {
  if (fixedValue >= 0) return fixedValue;
  time_t now = std::time(nullptr);
  if (cachedAt == 0 || now - cachedAt >= 5) {
    cached = readMemAvailable();
    cachedAt = now;
  }
  return cached;
}

void setFreeMemoryForTests(int32_t bytes) { fixedValue = bytes; }

}  // namespace platform
