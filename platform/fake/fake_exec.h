// A program runner for tests: records every start, gives the end the test scripted, and runs an
// optional action while the "program" runs (to look at the machine then, or to leave something
// resident as a program would).
#pragma once
#include <functional>
#include <vector>

#include "platform/exec.h"

namespace platform {

class FakeProgramRunner : public ProgramRunner {
 public:
  ProgramEnd run(const ProgramStart& start) override {
    runs.push_back(start);
    if (whileRunning) whileRunning(start);
    return next;
  }
  std::vector<ProgramStart> runs;
  ProgramEnd next;
  std::function<void(const ProgramStart&)> whileRunning;
};

}  // namespace platform
