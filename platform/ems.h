// The expanded-memory driver (LIM EMS, interrupt 67h) of the simulated machine: present or
// absent, of a chosen version, with a number of 16 KB logical pages, and a page frame of four
// physical pages in the machine's memory. Mapping a logical page makes the frame show it; the
// frame's bytes go back to the page when another one is mapped there or it is unmapped.
// Results are the driver's AH codes, 0 for success.
#pragma once
#include <cstdint>

namespace platform {

constexpr uint32_t kEmsPageBytes = 0x4000;
constexpr uint16_t kEmsUnmap = 0xFFFF;

enum : uint8_t {
  kEmsOk = 0x00,
  kEmsInternalError = 0x80,
  kEmsInvalidHandle = 0x83,
  kEmsNoPagesLeft = 0x88,
  kEmsLogicalPageOutOfRange = 0x8A,
  kEmsPhysicalPageOutOfRange = 0x8B,
};

struct EmsDriverSetup {
  bool present = false;
  uint8_t version = 0x40;       // BCD: 0x32 is version 3.2
  uint16_t pages = 64;          // logical pages of 16 KB the driver has
  uint16_t frameSegment = 0xD000;
  uint8_t statusResult = kEmsOk;  // what function 40h answers
  int failMapAfter = -1;        // maps that succeed before every further one fails (-1 never)
};

// Installs the driver (its header with "EMMXXXX0" at offset 0Ah of the segment that interrupt
// 67h points to) or, with present false, leaves the vector at the BIOS's IRET. Every page and
// handle of an earlier driver is gone.
void emsInstall(const EmsDriverSetup& setup);

uint8_t emsGetStatus();                                    // 40h
uint8_t emsGetPageFrame(uint16_t& segment);                // 41h
uint8_t emsAllocatePages(uint16_t pages, uint16_t& handle);  // 43h
// 44h: physical page 0-3; logical page FFFFh unmaps.
uint8_t emsMapPage(uint8_t physicalPage, uint16_t logicalPage, uint16_t handle);
uint8_t emsDeallocatePages(uint16_t handle);               // 45h
uint8_t emsGetVersion(uint8_t& version);                   // 46h

// What the driver holds, for checks.
int emsOpenHandles();
uint16_t emsFreePages();

}  // namespace platform
