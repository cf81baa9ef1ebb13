// libFuzzer target for the caller's keys as GetKey decodes them (ESC "[" cursor sequences, NUL
// and a scan code, DEL) from the line, inside a running session with its supervision. The first
// byte says how many bytes arrive per 10 ms quantum; the rest is what the caller sent. The keys
// must be the same whether the bytes arrive at once or spread out (a sequence is waited for half
// a second per byte), every key a code of 0 to 511, no key wait longer than the three
// half-second waits, and nothing sent to the caller while only keys are read.
// Run: bash tools/fuzz.sh SECONDS (all targets), or build-fuzz/tests/getkey_fuzz NEW_DIR
//      tests/fuzz/corpus/getkey
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_line.h"
#include "sysop/sysop.h"
#include "tests/support/fuzz_world.h"

namespace {

int whosOnlineCalls = 0;

std::vector<int> keysOf(const std::string& bytes, size_t perQuantum) {
  fuzz::World& world = fuzz::World::get();
  world.fresh();
  auto line = std::make_unique<platform::FakeLine>();
  ConfigRecord config;
  config.setInactivitySeconds(65535);
  SessionRecord caller;
  caller.setMinutesLeftField(9999);
  caller.setStatusPage(1);
  world.callerSession(*line, config, caller);
  sessionHooks() = SessionHooks{};
  sessionHooks().whosOnline = [] { ++whosOnlineCalls; };

  if (perQuantum == 0) {
    line->type(bytes);
  } else {
    std::vector<std::string> chunks;
    for (size_t at = 0; at < bytes.size(); at += perQuantum) chunks.push_back(bytes.substr(at, perQuantum));
    line->typeLater(chunks);
  }
  std::vector<int> keys;
  while (!line->pendingInput().empty() || !line->scriptDone()) {
    const long before = world.idle.quanta();
    const int key = GetKey();
    fuzz::check(key >= 0 && key <= 511);
    fuzz::check(!lastKeyLocal);
    fuzz::check(world.idle.quanta() - before <= 3 * 55 + 5);
    keys.push_back(key);
    fuzz::check(keys.size() <= bytes.size());
  }
  fuzz::check(line->output.empty());
  world.endCallerSession();
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  const size_t perQuantum = data[0] % 16 + 1;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  whosOnlineCalls = 0;
  const std::vector<int> atOnce = keysOf(bytes, 0);
  const int openedAtOnce = whosOnlineCalls;
  whosOnlineCalls = 0;
  const std::vector<int> spread = keysOf(bytes, perQuantum);
  fuzz::check(atOnce == spread);
  fuzz::check(openedAtOnce == whosOnlineCalls);
  return 0;
}
