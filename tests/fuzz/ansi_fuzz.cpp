// Fuzz target for the local ANSI interpreter (libFuzzer). Any bytes, cut into texts of at most
// 255 bytes where the first input byte says, as sendText hands them over. The status row must
// never be written and the cursor must stay inside the 24-row text window.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/console.h"
#include "session/session.h"

namespace {

constexpr uint8_t kStatusCharacter = 'S';
constexpr uint8_t kStatusAttribute = 0x70;

void freshScreen() {
  platform::consoleReset();
  platform::consoleSetWindow(1, 1, 80, 24);
  for (int column = 1; column <= 80; ++column) {
    uint8_t* cell = &platform::textScreen().cells[platform::cellOffset(column, 25)];
    cell[0] = kStatusCharacter;
    cell[1] = kStatusAttribute;
  }
  resetAnsiInterpreter();
  terminal = TerminalState{};
  session.localMode = true;  // the vertical tab's clear goes through sendText, not to a line
  host.hostFilesLoaded = false;
}

bool statusRowIntact() {
  for (int column = 1; column <= 80; ++column) {
    const uint8_t* cell = &platform::textScreen().cells[platform::cellOffset(column, 25)];
    if (cell[0] != kStatusCharacter || cell[1] != kStatusAttribute) return false;
  }
  return true;
}

bool cursorInWindow() {
  const platform::TextScreen& s = platform::textScreen();
  return s.cursorColumn >= 1 && s.cursorColumn <= 80 && s.cursorRow >= 1 && s.cursorRow <= 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  freshScreen();
  const size_t piece = data[0] % Str::kMax + 1;
  ++data;
  --size;
  for (size_t at = 0; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    interpretLocal(Str(reinterpret_cast<const char*>(data + at), n));
    if (!statusRowIntact() || !cursorInWindow()) std::abort();
  }
  return 0;
}
