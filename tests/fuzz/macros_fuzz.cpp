// libFuzzer target for ExpandMacros with arbitrary host records. The input gives, in order: a
// settings byte (bit 0 macro expansion on, bit 1 the host files loaded, bits 2-4 the connection
// speed), the text (a length byte, then its characters), the area and group names, then patches
// laid over CONFIG.RA, EXITINFO.BBS and LIMITS.RA. A hang-up code ends the session (an orderly
// end); otherwise the colour codes are gone when expansion is off, the SOH markers are gone when
// it is on, and the tracked colours stay colours.
// Run: bash tools/fuzz.sh SECONDS (all targets), or build-fuzz/tests/macros_fuzz NEW_DIR
//      tests/fuzz/corpus/macros
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/support/fuzz_world.h"
#include "text/macros.h"

namespace {

constexpr int32_t kSpeeds[] = {0, 300, 2400, 9600, 14400, 28800, 38400, 65535};

bool validColour(int16_t c) { return c >= -1 && c <= 15; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::World& world = fuzz::World::get();
  world.fresh();
  fuzz::Input in(data, size);
  const uint8_t settings = in.byte();
  const Str text(in.counted());
  terminal.macroExpansionEnabled = (settings & 1) != 0;
  session.baudRate = kSpeeds[(settings >> 2) & 7];
  Str* names[] = {&host.fileAreaName, &host.fileAreaText2, &host.fileGroupName, &host.msgAreaName,
                  &host.msgGroupName, &host.userFirstName, &host.userLastName};
  Str shown[7];
  for (Str& name : shown) name = Str(in.block(in.byte() % 41));
  ConfigRecord config;
  SessionRecord caller;
  caller.setMinutesLeftField(60);
  fuzz::patchRecord(in, config, 8);
  fuzz::patchRecord(in, caller, 8);
  if (settings & 2) world.loadRecords(config, caller);
  for (int i = 0; i < 7; ++i) *names[i] = shown[i];
  fuzz::patchRecord(in, host.limits, 4);
  startSupervisionClocks();
  world.clock.advance(100);  // USERON.BBS is read at most once a clock second

  Str result;
  try {
    result = ExpandMacros(text);
  } catch (const fuzz::Ended& ended) {
    fuzz::check(ended.code == 0);
    return 0;
  }
  fuzz::check(result.length() <= Str::kMax);
  if (!terminal.macroExpansionEnabled) fuzz::check(result.find("@X") == 0);
  else fuzz::check(result.find("\x01") == 0);
  fuzz::check(validColour(terminal.currentForeground) && validColour(terminal.currentBackground));
  return 0;
}
