// What the multitasker detection asks. On DOS these were interrupt calls; here the probe
// answers for Linux, and a fake probe replays any row of the DOS table.
#pragma once
#include <cstdint>

namespace platform {

struct ProbeRegisters {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

class MultitaskerProbe {
 public:
  virtual ~MultitaskerProbe() = default;
  // True when the host is Linux: then the detection answers 6 "Linux" with kernel major/minor.
  virtual bool isLinux(uint8_t& major, uint8_t& minor) = 0;
  // The interrupt calls of the DOS detection; registers in, registers out.
  virtual ProbeRegisters int21(ProbeRegisters in) = 0;
  virtual ProbeRegisters int2f(ProbeRegisters in) = 0;
  virtual ProbeRegisters int15(ProbeRegisters in) = 0;
};

MultitaskerProbe& probe();
void setProbe(MultitaskerProbe* p);  // nullptr: the real one

}  // namespace platform
