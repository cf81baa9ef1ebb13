// libFuzzer target for display files: the input's first byte chooses text or ANSI file, with
// or without the host files loaded (field codes expanded), the second the ANSI picture's column;
// the rest is the file. It is shown through ShowTextFile or ShowAnsiFile, the whole output path
// (macro codes, the local interpreter) in a local session. The text file's pieces must give back
// the file exactly (up to Ctrl-Z, each CR as CR LF), never more than a piece and a colour code
// long; the cursor stays in the text window, and the status row is left alone.
// Run: bash tools/fuzz.sh SECONDS (all targets), or build-fuzz/tests/display_fuzz NEW_DIR
//      tests/fuzz/corpus/display
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/support/fuzz_world.h"
#include "text/display.h"
#include "text/macros.h"

namespace {

constexpr uint8_t kStatusCharacter = 'S';
constexpr uint8_t kStatusAttribute = 0x70;

void markStatusRow() {
  for (int column = 1; column <= 80; ++column) {
    uint8_t* cell = &platform::textScreen().cells[platform::cellOffset(column, 25)];
    cell[0] = kStatusCharacter;
    cell[1] = kStatusAttribute;
  }
}

bool statusRowIntact() {
  for (int column = 1; column <= 80; ++column) {
    const uint8_t* cell = &platform::textScreen().cells[platform::cellOffset(column, 25)];
    if (cell[0] != kStatusCharacter || cell[1] != kStatusAttribute) return false;
  }
  return true;
}

// What the text file's pieces add up to: the file up to Ctrl-Z, each line end (CR, CR LF or a
// bare LF) sent as CR LF.
std::string expectedText(const std::string& file) {
  std::string out;
  for (size_t i = 0; i < file.size() && file[i] != 0x1A; ++i) {
    if (file[i] != '\r' && file[i] != '\n') {
      out += file[i];
      continue;
    }
    // CR, CR LF and a bare LF each end a line.
    out += "\r\n";
    if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::World& world = fuzz::World::get();
  world.fresh();
  fuzz::Input in(data, size);
  const uint8_t mode = in.byte();
  const int32_t column = in.byte() % 90;
  const std::string file = in.rest();
  world.writeFile(world.dir() / "SCREEN.ANS", reinterpret_cast<const uint8_t*>(file.data()), file.size());
  const Str name("SCREEN.ANS");
  const Str directory(world.dir().string());

  if (!(mode & 1)) {
    std::string pieces;
    SendTextFilePieces(Str(directory + "/" + name), [&](const Str& piece) {
      fuzz::check(!piece.empty() && piece.length() <= 170 + 3);
      pieces += piece.str();
    });
    fuzz::check(pieces == expectedText(file));
  }

  sessionHooks().expandMacros = ExpandMacros;
  const bool hostLoaded = (mode & 2) != 0;
  if (hostLoaded) {
    SessionRecord caller;
    caller.setMinutesLeftField(60);
    ConfigRecord config;
    config.setInactivitySeconds(600);
    world.loadRecords(config, caller);
    startSupervisionClocks();
  }
  platform::consoleSetWindow(1, 1, 80, 24);
  markStatusRow();
  try {
    if (mode & 1) ShowAnsiFile(name, directory, column);
    else ShowTextFile(name, directory);
  } catch (const fuzz::Ended& ended) {
    fuzz::check(ended.code == 0);  // "@ZYNCLIK@" in the file hangs up
    sessionHooks() = SessionHooks{};
    return 0;
  }
  sessionHooks() = SessionHooks{};
  const platform::TextScreen& screen = platform::textScreen();
  fuzz::check(screen.cursorColumn >= 1 && screen.cursorColumn <= 80 && screen.cursorRow >= 1 &&
              screen.cursorRow <= 24);
  // The status line is drawn there every 75 outputs once the host files are loaded.
  if (!hostLoaded) fuzz::check(statusRowIntact());
  return 0;
}
