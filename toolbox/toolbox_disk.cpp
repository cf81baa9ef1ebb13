// Disk queries and forced deletion through the DOS file layer.
#include <cstdint>

#include "platform/files.h"
#include "toolbox/toolbox.h"

int32_t TotalFreeSpace() {
  // Today's drives hold more than the signed 32-bit sum can count: the sum stops at its
  // largest value instead of wrapping round to a negative free space.
  constexpr int64_t kMost = INT32_MAX;
  int64_t total = 0;
  for (int drive = 3; drive <= 23; ++drive) {  // C: to W:
    long long free = platform::driveFreeBytes(drive);
    if (free > 0) total += free > kMost ? kMost : free;
    if (total >= kMost) return INT32_MAX;
  }
  return static_cast<int32_t>(total);
}

void ForceDelete(const Str& fileName) { platform::forceDelete(fileName.view()); }
