// libFuzzer target for the who's-online list over what other nodes leave: USERON.BBS (two
// length bytes, then its bytes) and the activity files of nodes 1 to 6 (a length byte each, 255
// meaning none), listed by WhosOnline on node 1 in a remote session; the rest of the input is
// what the caller types (redraw, a node's number and a message, Enter or ESC). USERON.BBS is
// rewritten short half way, as a host writing it would leave it for a moment. When the caller
// stops typing, the watchdog ends the session. The saved screens are all given back and the
// cursor stays in the text window.
// Run: bash tools/fuzz.sh SECONDS (all targets), or build-fuzz/tests/whosonline_fuzz NEW_DIR
//      tests/fuzz/corpus/whosonline

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "nodes/nodes.h"
#include "tests/support/fuzz_world.h"
#include "text/macros.h"

namespace {

namespace fs = std::filesystem;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::World& world = fuzz::World::get();
  const fs::path nodes = world.nodesDirectory();
  world.fresh();
  nodeListCache = NodeListCache{};
  fuzz::Input in(data, size);
  const std::string useron = in.block(in.word() % (8 * OnlineRecord::kSize));
  world.writeFile(world.dir() / "USERON.BBS", useron);
  for (int node = 1; node <= 6; ++node)
    world.writeOrRemove(nodes / ("USERDOES." + std::to_string(node)), in, in.byte(), 255);
  for (int node = 1; node <= 6; ++node) fs::remove(nodes / ("NODE" + std::to_string(node) + ".RA"));

  platform::FakeLine line;
  const size_t quantaOfKeys = world.nodeCallerSession(line, ConfigRecord{}, in.rest());
  sessionHooks().expandMacros = ExpandMacros;
  // Half way through the caller's keys the host is caught writing USERON.BBS: one record and a half.
  size_t quanta = 0;
  world.idle.onQuantum = [&] {
    line.step();
    if (++quanta == quantaOfKeys / 2 + 1) world.writeFile(world.dir() / "USERON.BBS", useron.substr(0, OnlineRecord::kSize * 3 / 2));
  };

  bool returned = true;
  try {
    WhosOnline();
  } catch (const fuzz::Ended& ended) {
    fuzz::check(ended.code == 0);
    returned = false;
  }
  world.endCallerSession();
  sessionHooks() = SessionHooks{};
  if (returned) fuzz::check(terminal.screenDepth == 0);
  fuzz::checkCursorOnScreen();
  return 0;
}
