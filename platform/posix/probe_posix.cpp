#include <sys/utsname.h>

#include <cstdlib>

#include "platform/probe.h"

namespace platform {
namespace {

// On Linux no DOS interrupt exists: every call comes back with its registers as they went in,
// and the detection never gets that far because isLinux answers first.
class PosixProbe : public MultitaskerProbe {
 public:
  bool isLinux(uint8_t& major, uint8_t& minor) override {
    major = minor = 0;
    utsname u{};
    if (uname(&u) != 0) return true;
    // The release reads "6.8.0-45-generic": major, ".", minor, then anything.
    char* end = nullptr;
    long ma = std::strtol(u.release, &end, 10);
    long mi = (end && *end == '.') ? std::strtol(end + 1, nullptr, 10) : 0;
    major = static_cast<uint8_t>(ma < 0 || ma > 255 ? 0 : ma);
    minor = static_cast<uint8_t>(mi < 0 || mi > 255 ? 0 : mi);
    return true;
  }
  ProbeRegisters int21(ProbeRegisters in) override { return in; }
  ProbeRegisters int2f(ProbeRegisters in) override { return in; }
  ProbeRegisters int15(ProbeRegisters in) override { return in; }
};

PosixProbe real;
MultitaskerProbe* current = &real;

}  // namespace

MultitaskerProbe& probe() { return *current; }
void setProbe(MultitaskerProbe* p) { current = p ? p : &real; }

}  // namespace platform
