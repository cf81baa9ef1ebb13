// A probe that answers the DOS interrupt calls as a test scripts them, so that every row of the
// multitasker table can be replayed. Unscripted, it answers as plain MS-DOS 6.22 with no
// multitasker: version 6.22, the set-date probe refused (AL = FFh), every other call returning
// its registers unchanged. Every call is recorded.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/probe.h"

namespace platform {

class FakeProbe : public MultitaskerProbe {
 public:
  enum Interrupt : uint8_t { kInt15 = 0x15, kInt21 = 0x21, kInt2F = 0x2F };

  struct Call {
    uint8_t interrupt;
    ProbeRegisters in;
  };

  // The answer to interrupt `interrupt` called with AX = ax (or with AH = ax >> 8 and any AL
  // when ahOnly); the latest script for a call wins.
  void script(uint8_t interrupt, uint16_t ax, ProbeRegisters out, bool ahOnly = false) {
    answers_.push_back(Answer{interrupt, ax, ahOnly, out});
  }
  // Linux answers before any interrupt is asked.
  void setLinux(uint8_t major, uint8_t minor) {
    linux_ = true;
    major_ = major;
    minor_ = minor;
  }

  bool isLinux(uint8_t& major, uint8_t& minor) override {
    major = major_;
    minor = minor_;
    return linux_;
  }
  ProbeRegisters int21(ProbeRegisters in) override { return call(kInt21, in); }
  ProbeRegisters int2f(ProbeRegisters in) override { return call(kInt2F, in); }
  ProbeRegisters int15(ProbeRegisters in) override { return call(kInt15, in); }

  const std::vector<Call>& calls() const { return calls_; }
  int countCalls(uint8_t interrupt, uint16_t ax) const {
    int n = 0;
    for (const Call& c : calls_) n += (c.interrupt == interrupt && c.in.ax == ax);
    return n;
  }
  void clearCalls() { calls_.clear(); }

 private:
  struct Answer {
    uint8_t interrupt;
    uint16_t ax;
    bool ahOnly;
    ProbeRegisters out;
  };

  ProbeRegisters call(uint8_t interrupt, ProbeRegisters in) {
    calls_.push_back(Call{interrupt, in});
    for (auto it = answers_.rbegin(); it != answers_.rend(); ++it) {
      bool same = it->ahOnly ? (it->ax >> 8) == (in.ax >> 8) : it->ax == in.ax;
      if (it->interrupt == interrupt && same) return it->out;
    }
    return plainDos(interrupt, in);
  }

  static ProbeRegisters plainDos(uint8_t interrupt, ProbeRegisters in) {
    ProbeRegisters out = in;
    if (interrupt == kInt21 && (in.ax >> 8) == 0x30) out.ax = 0x1606;  // version 6.22: AL 6, AH 22
    if (interrupt == kInt21 && (in.ax >> 8) == 0x2B) out.ax = (in.ax & 0xFF00) | 0xFF;  // bad date
    return out;
  }

  std::vector<Answer> answers_;
  std::vector<Call> calls_;
  bool linux_ = false;
  uint8_t major_ = 0, minor_ = 0;
};

}  // namespace platform
