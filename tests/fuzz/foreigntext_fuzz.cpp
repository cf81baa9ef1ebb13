// libFuzzer target for text other callers wrote (a name, a city, an activity text, a message
// line) on its way to the caller's terminal: InertText and OtherCallerText, sent through the
// output path of a remote session. The first input byte turns macro expansion off (odd) or on;
// the rest, up to 255 bytes, is the text. Whatever it holds, the caller receives no control
// character but the ESC of a colour sequence the output path itself makes ("ESC [" digits and
// semicolons, then "m"), and InertText keeps the length and every byte it may keep.
// Run: bash tools/fuzz.sh SECONDS (all targets), or build-fuzz/tests/foreigntext_fuzz NEW_DIR
//      tests/fuzz/corpus/foreigntext

#include <cstddef>
#include <cstdint>
#include <string>

#include "nodes/nodes.h"
#include "tests/support/fuzz_world.h"
#include "text/macros.h"
#include "toolbox/toolbox.h"

namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Every control byte is the ESC of a complete colour sequence.
void checkOnlyColourSequences(const std::string& sent) {
  for (size_t i = 0; i < sent.size(); ++i) {
    const auto c = static_cast<unsigned char>(sent[i]);
    if (!isControl(c)) continue;
    fuzz::check(c == 0x1B && i + 1 < sent.size() && sent[i + 1] == '[');
    size_t j = i + 2;
    while (j < sent.size() && ((sent[j] >= '0' && sent[j] <= '9') || sent[j] == ';')) ++j;
    fuzz::check(j < sent.size() && sent[j] == 'm');
    i = j;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::World& world = fuzz::World::get();
  world.fresh();
  installMacroHooks();  // the output path as the shell has it, SOH markers removed last
  fuzz::Input in(data, size);
  const bool expanding = (in.byte() & 1) == 0;
  const Str text(in.block(Str::kMax));

  const Str inert = InertText(text);
  fuzz::check(inert.length() == text.length());
  for (int i = 1; i <= text.length(); ++i) {
    const auto c = static_cast<unsigned char>(text.at(i));
    fuzz::check(inert.at(i) == (isControl(c) ? kInertGlyph : text.at(i)));
  }

  platform::FakeLine line;
  ConfigRecord config;
  config.setInactivitySeconds(600);
  SessionRecord caller;
  caller.setMinutesLeftField(60);
  world.callerSession(line, config, caller);
  terminal.macroExpansionEnabled = expanding;
  try {
    sendText(OtherCallerText(text));
  } catch (const fuzz::Ended&) {
    fuzz::check(false);  // nothing another caller wrote ends the session
  }
  world.endCallerSession();
  checkOnlyColourSequences(line.output);
  return 0;
}
