// One program start through the swapping launcher, as the shell makes it: the shell's memory out
// to expanded memory or to a hidden file in /tmp and back, the program itself a fake that ends
// at once. The figure is the launcher's own cost per program start.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "menu/swap.h"
#include "platform/dosmemory.h"
#include "platform/ems.h"
#include "platform/fake/fake_exec.h"

using namespace platform;

namespace {

void bootShell(bool ems) {
  DosMachineSetup setup;
  setup.programParagraphs = 0x6000;  // 384 KB of shell
  dosMachineBoot(setup);
  uint16_t segment = 0, largest = 0;
  dosAllocate(0x18C, segment, largest);  // the two host records
  dosAllocate(0x94, segment, largest);
  emsInstall(EmsDriverSetup{ems, 0x40, 64, 0xD000, kEmsOk, -1});
}

void SwapRoundTrip(benchmark::State& state) {
  bool ems = state.range(0) != 0;
  bootShell(ems);
  FakeProgramRunner runner;
  setProgramRunner(&runner);
  for (auto _ : state) {
    if (PrepareSwap(0x4095, "/tmp") < 0 || ExecSwapped(0x4095, "GAME.EXE", "", 0, nullptr) != 0)
      state.SkipWithError("the launch failed");
  }
  setProgramRunner(nullptr);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 0x6000 * 16 * 2);
  state.SetLabel(ems ? "expanded memory" : "swap file");
}
BENCHMARK(SwapRoundTrip)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
