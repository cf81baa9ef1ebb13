/*
 * Simulates the expanded-memory driver: its setup, the bytes of every logical page per handle, and
 * which page each of the four frame slots shows. Mapping copies a page's bytes into the frame in
 * machine memory, after saving the bytes the slot held back to their own page. emsInstall resets
 * all of this and must come first; until it has run with present set, every service answers 80h. A
 * countdown taken from the setup lets a test make map calls fail after a given number.
 */
#include "platform/ems.h"

#include <map>
#include <vector>

#include "platform/dosmemory.h"

namespace platform {
namespace {

// The driver header and entry point sit in this segment, which interrupt 67h points to when
// present.
constexpr uint16_t kDriverSegment = 0x00C0;  // in DOS's area below the first control block
constexpr uint16_t kDriverEntry = 0x0100;
constexpr int kPhysicalPages = 4;

struct Mapping {
  uint16_t handle = 0;
  uint16_t logical = kEmsUnmap;
};

EmsDriverSetup driver;
// Pages of each handle; the index into the outer vector is the logical page number.
std::map<uint16_t, std::vector<std::vector<uint8_t>>> handles;
// What each physical page shows; logical kEmsUnmap marks an empty slot.
Mapping frame[kPhysicalPages];
// Maps still allowed; -1 means no limit.
int mapsLeft = -1;

uint16_t pagesInUse() {
  size_t n = 0;
  for (const auto& [handle, pages] : handles) n += pages.size();
  return static_cast<uint16_t>(n);
}

uint16_t physicalSegment(int physical) {
  // A 16 KB page is 400h paragraphs, so physical page 2 with frame D000h is at D800h.
  return static_cast<uint16_t>(driver.frameSegment + physical * (kEmsPageBytes / 16));
}

// The frame's bytes go back to the logical page that was mapped there.
void saveFrame(int physical) {
  Mapping& m = frame[physical];
  if (m.logical == kEmsUnmap) return;
  auto it = handles.find(m.handle);
  // A slot whose handle is gone or whose page is out of range is cleared without copying anything
  // back.
  if (it != handles.end() && m.logical < it->second.size())
    copyFromMachine(physicalSegment(physical), 0, it->second[m.logical].data(), kEmsPageBytes);
  m = Mapping{};
}

}  // namespace

void emsInstall(const EmsDriverSetup& setup) {
  driver = setup;
  handles.clear();
  for (Mapping& m : frame) m = Mapping{};
  mapsLeft = setup.failMapAfter;
  // Clears the 12h header bytes so an absent driver leaves no "EMMXXXX0" behind.
  for (uint16_t i = 0; i < 0x12; ++i) pokeByte(kDriverSegment, i, 0);
  if (!setup.present) {
    dosSetVector(0x67, kBiosIretSegment, kBiosIretOffset);
    return;
  }
  copyToMachine(kDriverSegment, 0x0A, "EMMXXXX0", 8);
  pokeByte(kDriverSegment, kDriverEntry, 0xCF);
  dosSetVector(0x67, kDriverSegment, kDriverEntry);
}

uint8_t emsGetStatus() { return driver.present ? driver.statusResult : uint8_t{kEmsInternalError}; }

uint8_t emsGetPageFrame(uint16_t& segment) {
  if (!driver.present) return kEmsInternalError;
  segment = driver.frameSegment;
  return kEmsOk;
}

uint8_t emsAllocatePages(uint16_t pages, uint16_t& handle) {
  if (!driver.present) return kEmsInternalError;
  // Counts pages held by all handles; a request of 0 pages still gets a handle with no pages.
  if (pages > driver.pages - pagesInUse()) return kEmsNoPagesLeft;
  // Takes the lowest handle number from 1 that is not in use.
  uint16_t h = 1;
  while (handles.count(h)) ++h;
  handles[h] = std::vector<std::vector<uint8_t>>(pages, std::vector<uint8_t>(kEmsPageBytes, 0));
  handle = h;
  return kEmsOk;
}

uint8_t emsMapPage(uint8_t physicalPage, uint16_t logicalPage, uint16_t handle) {
  if (!driver.present) return kEmsInternalError;
  auto it = handles.find(handle);
  if (it == handles.end()) return kEmsInvalidHandle;
  if (physicalPage >= kPhysicalPages) return kEmsPhysicalPageOutOfRange;
  if (logicalPage != kEmsUnmap && logicalPage >= it->second.size()) return kEmsLogicalPageOutOfRange;
  // With the countdown at 0, the map fails before the frame is touched.
  if (mapsLeft == 0) return kEmsInternalError;
  if (mapsLeft > 0) --mapsLeft;
  // The slot's old page is saved even when the call only unmaps.
  saveFrame(physicalPage);
  if (logicalPage == kEmsUnmap) return kEmsOk;
  copyToMachine(physicalSegment(physicalPage), 0, it->second[logicalPage].data(), kEmsPageBytes);
  frame[physicalPage] = Mapping{handle, logicalPage};
  return kEmsOk;
}

uint8_t emsDeallocatePages(uint16_t handle) {
  if (!driver.present) return kEmsInternalError;
  if (!handles.count(handle)) return kEmsInvalidHandle;
  for (Mapping& m : frame)
    if (m.handle == handle) m = Mapping{};
  handles.erase(handle);
  return kEmsOk;
}

uint8_t emsGetVersion(uint8_t& version) {
  if (!driver.present) return kEmsInternalError;
  version = driver.version;
  return kEmsOk;
}

int emsOpenHandles() { return static_cast<int>(handles.size()); }
// 0 when no driver is present, otherwise the driver's pages minus those held by all handles.
uint16_t emsFreePages() { return driver.present ? static_cast<uint16_t>(driver.pages - pagesInUse()) : 0; }

}  // namespace platform
