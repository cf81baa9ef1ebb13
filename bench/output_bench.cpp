// The output path: bytes per second through sendText, drawn by the local ANSI interpreter, in
// local mode, in remote mode into the fake line, and in remote mode over a socket pair; and the
// full redraw of a saved screen.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/fake/fake_line.h"
#include "platform/line.h"
#include "session/session.h"

namespace {

void freshSession(bool local) {
  platform::consoleReset();
  platform::consoleSetWindow(1, 1, 80, 24);
  resetAnsiInterpreter();
  terminal = TerminalState{};
  sessionHooks() = SessionHooks{};
  session = SessionState{};
  session.localMode = local;
  supervision = SupervisionState{};
  host.hostFilesLoaded = false;
}

// A screenful as display files send it: positioned rows of coloured text, blocks and shading,
// in texts of at most 255 bytes.
std::vector<Str> ansiScreen() {
  std::vector<Str> texts;
  const char* colours[] = {"0;37;44", "1;33;44", "0;36;40", "1;37;41", "0;32;40", "1;31;47"};
  for (int row = 1; row <= 24; ++row) {
    std::string t = "\x1b[" + std::to_string(row) + ";1H";
    for (int part = 0; part < 6; ++part) {
      t += "\x1b[";
      t += colours[(row + part) % 6];
      t += "m";
      t += part % 2 ? "\xb0\xb1\xb2\xdb\xdb\xb2\xb1\xb0 " : "harbour ";
    }
    texts.push_back(Str(t));
  }
  return texts;
}

int64_t sendAll(const std::vector<Str>& texts) {
  int64_t bytes = 0;
  for (const Str& t : texts) {
    sendText(t);
    bytes += t.length();
  }
  return bytes;
}

void BM_SendTextLocal(benchmark::State& state) {
  freshSession(true);
  const std::vector<Str> texts = ansiScreen();
  int64_t bytes = 0;
  for (auto _ : state) bytes += sendAll(texts);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_SendTextLocal);

void BM_SendTextLocalPlainLines(benchmark::State& state) {
  freshSession(true);
  const Str line = Str(std::string(78, 'x')) + "\r\n";
  int64_t bytes = 0;
  for (auto _ : state) {
    sendText(line);
    bytes += line.length();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_SendTextLocalPlainLines);

void BM_SendTextRemoteFakeLine(benchmark::State& state) {
  freshSession(false);
  platform::FakeLine fake;
  platform::useFakeLine(&fake);
  const std::vector<Str> texts = ansiScreen();
  int64_t bytes = 0;
  for (auto _ : state) {
    bytes += sendAll(texts);
    fake.output.clear();
  }
  state.SetBytesProcessed(bytes);
  platform::useFakeLine(nullptr);
}
BENCHMARK(BM_SendTextRemoteFakeLine);

// The caller on an inherited socket (ZYN_COM9=fd:N); the far end is emptied after every screen.
void BM_SendTextRemoteSocket(benchmark::State& state) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  setenv("ZYN_COM9", ("fd:" + std::to_string(ends[0])).c_str(), 1);
  std::unique_ptr<platform::Line> caller = platform::makeLineForPort(9);
  if (!caller || !caller->init()) {
    state.SkipWithError("fd line did not open");
    return;
  }
  freshSession(false);
  platform::setLine(caller.get());
  const std::vector<Str> texts = ansiScreen();
  char sink[65536];
  int64_t bytes = 0;
  for (auto _ : state) {
    bytes += sendAll(texts);
    while (read(ends[1], sink, sizeof sink) > 0) {
    }
  }
  state.SetBytesProcessed(bytes);
  platform::setLine(nullptr);
  caller.reset();
  close(ends[1]);
}
BENCHMARK(BM_SendTextRemoteSocket);

// popScreen: one text per cell, 1919 of them, plus the clear and two cursor moves.
void BM_PopScreenLocal(benchmark::State& state) {
  freshSession(true);
  for (const Str& t : ansiScreen()) sendText(t);
  for (auto _ : state) {
    pushScreen();
    popScreen();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PopScreenLocal);

}  // namespace
