// libFuzzer target for the crunched screen decoder: the first two bytes give the starting cell
// (column 1-80, row 1-25), the rest is the crunched data. Nothing before the starting cell and
// nothing outside the screen's cells (the cursor stored after them) may change.
// Run: bash tools/fuzz.sh SECONDS (all targets), or build-fuzz/tests/crunched_fuzz NEW_DIR
//      tests/fuzz/corpus/crunched
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/console.h"
#include "tests/support/fuzz_world.h"
#include "text/crunched.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65535) return 0;
  const int column = data[0] % 80 + 1;
  const int row = data[1] % 25 + 1;
  platform::consoleReset();
  platform::TextScreen& screen = platform::textScreen();
  screen.cursorColumn = 7;
  screen.cursorRow = 9;
  uint8_t before[platform::kScreenBytes];
  std::memcpy(before, screen.cells, sizeof before);
  const int destination = platform::cellOffset(column, row);
  DrawCrunchedScreen(data + 2, destination, static_cast<uint16_t>(size - 2));
  fuzz::check(std::memcmp(before, screen.cells, static_cast<size_t>(destination)) == 0);
  fuzz::check(screen.cursorColumn == 7 && screen.cursorRow == 9);
  return 0;
}
