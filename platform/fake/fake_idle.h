// The idle wait of the tests: one quantum moves the fake clock 10 ms and runs an optional
// script step (deliver the next scripted keys or line bytes).
#pragma once
#include <functional>

#include "platform/fake/fake_clock.h"
#include "platform/idle.h"

namespace platform {

class FakeIdle : public Idle {
 public:
  explicit FakeIdle(FakeClock& clock) : clock_(clock) {}
  void waitQuantum() override {
    ++quanta_;
    clock_.advance(1);
    if (onQuantum) onQuantum();
  }
  long quanta() const { return quanta_; }
  std::function<void()> onQuantum;

 private:
  FakeClock& clock_;
  long quanta_ = 0;
};

}  // namespace platform
