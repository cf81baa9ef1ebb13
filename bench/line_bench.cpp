// Output through the FOSSIL send over a real socket pair, as a remote session sends screens.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_idle.h"
#include "platform/line.h"
#include "session/session.h"

namespace {

// The caller's side reads everything as fast as it comes, between sends.
void drain(int fd) {
  char buffer[65536];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

void sendThrough(benchmark::State& state, const char* suffix) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  platform::FakeClock clock;
  platform::FakeIdle idle(clock);
  idle.onQuantum = [&] { drain(fds[1]); };  // a full line waits for the caller to read
  platform::setIdle(&idle);
  const std::string value = "fd:" + std::to_string(fds[0]) + suffix;
  setenv("ZYN_COM1", value.c_str(), 1);
  session.localMode = false;
  platform::setLine(nullptr);
  if (!fossilInit(1)) {
    state.SkipWithError("fossilInit");
    return;
  }
  // A screen's worth of ANSI art: colour changes, block and box characters.
  std::string block;
  while (block.size() < 255) block += "\x1B[1;33;44m\xDB\xDB\xB0\xB1\xB2\xC9\xCD\xBB text ";
  block.resize(255);
  for (auto _ : state) {
    fossilSendBlock(reinterpret_cast<const uint8_t*>(block.data()), 255);
    drain(fds[1]);
  }
  state.SetBytesProcessed(state.iterations() * 255);
  platform::setLine(nullptr);
  platform::setIdle(nullptr);
  unsetenv("ZYN_COM1");
  close(fds[1]);
}

void BM_FossilSendBlockRaw(benchmark::State& state) { sendThrough(state, ""); }
void BM_FossilSendBlockTelnet(benchmark::State& state) { sendThrough(state, ":telnet"); }
void BM_FossilSendBlockTelnetUtf8(benchmark::State& state) { sendThrough(state, ":telnet:utf8"); }

BENCHMARK(BM_FossilSendBlockRaw);
BENCHMARK(BM_FossilSendBlockTelnet);
BENCHMARK(BM_FossilSendBlockTelnetUtf8);

}  // namespace

