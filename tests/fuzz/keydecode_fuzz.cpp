// libFuzzer target for the sysop terminal's key decoder: the first byte says after how many
// bytes the pause that ends an unfinished sequence comes (0: only at the end), the rest is what
// the terminal sent. Every key must be one the BIOS could give (never 0/0), never more keys than
// bytes, and after the pause nothing is left unfinished.
// Run: bash tools/fuzz.sh SECONDS (all targets), or build-fuzz/tests/keydecode_fuzz NEW_DIR
//      tests/fuzz/corpus/keydecode
#include <cstddef>
#include <cstdint>

#include "platform/keydecode.h"
#include "tests/support/fuzz_world.h"

namespace {

void checkKeys(const platform::DecodedKeys& out) {
  fuzz::check(out.count >= 0 && out.count <= platform::DecodedKeys::kMax);
  for (int i = 0; i < out.count; ++i) fuzz::check(out.keys[i].character != 0 || out.keys[i].scanCode != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t pauseEvery = data[0];
  platform::KeyDecoder decoder;
  size_t keys = 0;
  for (size_t i = 1; i < size; ++i) {
    platform::DecodedKeys out;
    const bool complete = decoder.feed(data[i], out);
    fuzz::check(complete == !decoder.incomplete());
    checkKeys(out);
    keys += static_cast<size_t>(out.count);
    if (pauseEvery != 0 && i % pauseEvery == 0 && decoder.incomplete()) {
      platform::DecodedKeys late;
      decoder.timeout(late);
      fuzz::check(!decoder.incomplete());
      checkKeys(late);
      keys += static_cast<size_t>(late.count);
    }
  }
  platform::DecodedKeys last;
  decoder.timeout(last);
  checkKeys(last);
  fuzz::check(!decoder.incomplete());
  keys += static_cast<size_t>(last.count);
  // Never more keys than bytes typed.
  fuzz::check(keys <= size - 1);
  return 0;
}
