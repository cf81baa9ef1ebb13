// ExpandMacros on a 2 KB ANSI screen sent line by line, as ShowTextFile sends it: without any
// "@", with colour codes only, and with a dozen field codes; beside it the cost of copying the
// same lines, the floor for a text that holds no code.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/fake/fake_clock.h"
#include "session/session.h"
#include "text/macros.h"

namespace {

// 25 lines of block graphics and cursor sequences, about 2 KB in all.
std::vector<Str> screenLines(const char* const* insertions, int count) {
  std::vector<Str> lines;
  for (int row = 0; row < 25; ++row) {
    std::string line = "\x1b[" + std::to_string(row + 1) + ";1H";
    for (int i = 0; i < 8; ++i) line += "\xDB\xDB\xB2\xB1\xB0 ";
    line += "\x1b[1;34m\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\x1b[0m";
    if (count > 0) line = std::string(insertions[row % count]) + line;
    line.resize(line.size() < 82 ? line.size() : 82);
    lines.emplace_back(line);
  }
  return lines;
}

const char* const kColourCodes[] = {"@X1F", "@X0E@X4F", "@X07", "@X0B@X1E@X70"};
const char* const kFieldCodes[] = {
    "@USERNAME@ ", "@TIMELEFT@ ", "@CITY:20@ ", "@SYSTIME@ ", "@NODE@ ", "@SECURITY@ ",
    "@BOARDNAME@ ", "@SYSOPNAME@ ", "@DLKBYTES@ ", "@UPKBYTES@ ", "@LASTCALLER@ ", "@MINLEFT@ ",
};

// A loaded session with a caller, so that field codes have values.
struct Session {
  Session() {
    platform::setClock(&clock);
    config.setBoardName("The Benchmark Board");
    config.setSysopName("Sam Sysop");
    user.setUserName("John Smith");
    user.setCity("Amsterdam");
    user.setLastCaller("Jane Doe");
    user.setMinutesLeftField(45);
    host.config = &config;
    host.exitInfo = &user;
    host.hostFilesLoaded = true;
    session.baudRate = 28800;
    terminal.macroExpansionEnabled = true;
  }
  ~Session() {
    host = HostFiles{};
    platform::setClock(nullptr);
  }
  platform::FakeClock clock;
  ConfigRecord config;
  SessionRecord user;
};

void run(benchmark::State& state, const std::vector<Str>& lines, bool expand) {
  Session s;
  size_t bytes = 0;
  for (const Str& line : lines) bytes += static_cast<size_t>(line.length());
  for (auto _ : state) {
    terminal.currentForeground = terminal.currentBackground = -1;
    for (const Str& line : lines) {
      if (expand) {
        Str out = ExpandMacros(line);
        benchmark::DoNotOptimize(out);
      } else {
        Str copy = line;
        benchmark::DoNotOptimize(copy);
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["screen_bytes"] = static_cast<double>(bytes);
}

void BM_CopyLinesOnly(benchmark::State& state) { run(state, screenLines(nullptr, 0), false); }
void BM_ExpandNoCodes(benchmark::State& state) { run(state, screenLines(nullptr, 0), true); }
void BM_ExpandColourCodes(benchmark::State& state) { run(state, screenLines(kColourCodes, 4), true); }
void BM_ExpandDozenFieldCodes(benchmark::State& state) {
  // Every other line carries one of twelve field codes; the others are plain.
  std::vector<Str> lines = screenLines(nullptr, 0);
  for (size_t i = 0; i < 12; ++i) lines[i * 2] = screenLines(&kFieldCodes[i], 1)[i * 2];
  run(state, lines, true);
}

BENCHMARK(BM_CopyLinesOnly);
BENCHMARK(BM_ExpandNoCodes);
BENCHMARK(BM_ExpandColourCodes);
BENCHMARK(BM_ExpandDozenFieldCodes);

}  // namespace
