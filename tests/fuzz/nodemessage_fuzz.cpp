// libFuzzer target for node message files as another node leaves them: NODE1.RA (two length
// bytes, then its bytes) and a NODE1.RCV an earlier check took and did not finish (a length
// byte, 255 meaning none), shown by CheckNodeMessage on node 1 in a remote session; the rest of
// the input is what the caller types meanwhile (the choices, a reply in the editor, who's
// online). When the caller stops typing, the watchdog ends the session. Either way nothing that
// waited is left once shown, the saved screens are all given back, and the cursor stays in the text
// window.
// Run: bash tools/fuzz.sh SECONDS (all targets), or build-fuzz/tests/nodemessage_fuzz NEW_DIR
//      tests/fuzz/corpus/nodemessage

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "nodes/nodes.h"
#include "tests/support/fuzz_world.h"
#include "text/macros.h"

namespace {

namespace fs = std::filesystem;

constexpr uintmax_t kMissing = ~uintmax_t{0};
uintmax_t fileSize(const fs::path& path) { return fs::exists(path) ? fs::file_size(path) : kMissing; }

// Node 1 is this caller, node 2 another one who takes messages, node 3 is free.
std::string onlineFile() {
  std::string file;
  const char* const names[] = {"Juniper Vale", "Wren Hollow", ""};
  for (int n = 0; n < 3; ++n) {
    OnlineRecord r;
    r.setUserName(names[n]);
    r.setLine(static_cast<uint8_t>(n + 1));
    r.setCalls(static_cast<uint16_t>(10 * n));
    file.append(reinterpret_cast<const char*>(r.raw), OnlineRecord::kSize);
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::World& world = fuzz::World::get();
  const fs::path nodes = world.nodesDirectory();
  static const bool once = [&] {
    world.writeFile(world.dir() / "USERON.BBS", onlineFile());
    return true;
  }();
  (void)once;
  world.fresh();
  for (const char* name : {"NODE1.RA", "NODE1.RCV", "NODE2.RA"}) fs::remove(nodes / name);
  fuzz::Input in(data, size);
  const uint8_t flags = in.byte();
  world.writeOrRemove(nodes / "NODE1.RA", in, in.word() % 8192, 8191);
  world.writeOrRemove(nodes / "NODE1.RCV", in, in.byte(), 255);
  const uintmax_t waitingBefore = fileSize(nodes / "NODE1.RA");
  const uintmax_t takenBefore = fileSize(nodes / "NODE1.RCV");

  platform::FakeLine line;
  ConfigRecord config;
  if (flags & 1) config.setMultiChatCommand("/bin/true");
  world.nodeCallerSession(line, config, in.rest());
  sessionHooks().expandMacros = ExpandMacros;
  sessionHooks().whosOnline = WhosOnline;

  bool returned = true;
  try {
    CheckNodeMessage();
  } catch (const fuzz::Ended& ended) {
    fuzz::check(ended.code == 0);
    returned = false;
  }
  world.endCallerSession();
  sessionHooks() = SessionHooks{};
  // What was shown is deleted: the file an earlier check took, else the waiting one, which a
  // left-over taken file leaves for the next check. Only an empty file may stay (nothing to show).
  const fs::path waiting = nodes / "NODE1.RA";
  const fs::path taken = nodes / "NODE1.RCV";
  fuzz::check(!fs::exists(taken) || fs::file_size(taken) == 0);
  if (takenBefore > 0 && takenBefore != kMissing)
    fuzz::check(fs::exists(waiting) ? fs::file_size(waiting) == waitingBefore : waitingBefore == kMissing);
  else
    fuzz::check(!fs::exists(waiting) || fs::file_size(waiting) == 0);
  if (returned) fuzz::check(terminal.screenDepth == 0);
  fuzz::checkCursorOnScreen();
  return 0;
}
