// The sysop terminal is redrawn before every wait (about a hundred times a second while idle),
// so the usual case, a screen with a few changed cells, must cost next to nothing.
#include <benchmark/benchmark.h>

#include "platform/keydecode.h"
#include "platform/render.h"

namespace {

platform::TextScreen screenWith(uint8_t attribute) {
  platform::TextScreen s{};
  for (int i = 0; i < platform::kScreenBytes; i += 2) {
    s.cells[i] = static_cast<uint8_t>('A' + (i / 2) % 26);
    s.cells[i + 1] = attribute;
  }
  return s;
}

void BM_RenderUnchanged(benchmark::State& state) {
  platform::TextScreen s = screenWith(0x1F);
  for (auto _ : state) benchmark::DoNotOptimize(platform::renderScreen(&s, s));
}
BENCHMARK(BM_RenderUnchanged);

void BM_RenderStatusLineChange(benchmark::State& state) {
  platform::TextScreen before = screenWith(0x1F), after = before;
  for (int column = 60; column <= 68; ++column) after.cells[platform::cellOffset(column, 25)] = '9';
  for (auto _ : state) benchmark::DoNotOptimize(platform::renderScreen(&before, after));
}
BENCHMARK(BM_RenderStatusLineChange);

void BM_RenderFullPaint(benchmark::State& state) {
  platform::TextScreen s = screenWith(0x1F);
  for (int i = 1; i < platform::kScreenBytes; i += 14) s.cells[i] = 0x4E;
  for (auto _ : state) benchmark::DoNotOptimize(platform::renderScreen(nullptr, s));
}
BENCHMARK(BM_RenderFullPaint);

void BM_DecodeKeys(benchmark::State& state) {
  const char bytes[] = "\x1b[A\x1b[15;3~hello\x1bh\xc3\xa9";
  for (auto _ : state) {
    platform::KeyDecoder decoder;
    platform::DecodedKeys out;
    for (char b : bytes) {
      decoder.feed(static_cast<uint8_t>(b), out);
      out.count = 0;
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DecodeKeys);

}  // namespace
