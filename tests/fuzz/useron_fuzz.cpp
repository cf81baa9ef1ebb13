// libFuzzer target for what the macro codes read from other nodes: USERON.BBS and the activity
// files USERDOES.<n>. The input gives USERON.BBS (two length bytes, then its bytes), the
// activity files of nodes 1 to 10 (a length byte each, 255 meaning missing) and the text to
// expand, in which a byte of E0h and above stands for a node code ("@USERON", a node number
// from the next byte, a field name, with or without its closing "@"). Every whole record of
// USERON.BBS up to ten is taken, a short one never, and the expanded text stays a counted string.
// Run: bash tools/fuzz.sh SECONDS (all targets), or build-fuzz/tests/useron_fuzz NEW_DIR
//      tests/fuzz/corpus/useron

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/fuzz_world.h"
#include "text/macros.h"

namespace {

namespace fs = std::filesystem;

const char* const kFieldNames[] = {"NAME", "SNAME", "HANDLE", "DISTURB", "LINE", "BAUD",
                                   "CITY", "CALLS", "STATUS", "DOING", "NAME", "NAME",
                                   "SNAME", "CITY", "DOING", "HANDLE"};

std::string textWithCodes(fuzz::Input& in) {
  std::string text;
  while (!in.done() && text.size() < Str::kMax) {
    const uint8_t b = in.byte();
    if (b < 0xE0) {
      text += static_cast<char>(b);
      continue;
    }
    text += "@USERON" + std::to_string(in.byte() % 12) + kFieldNames[b & 0x0F];
    if (b < 0xF0) text += '@';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::World& world = fuzz::World::get();
  const fs::path nodes = world.nodesDirectory();
  world.fresh();
  fuzz::Input in(data, size);

  const std::string useron = in.counted(true);
  world.writeFile(world.dir() / "USERON.BBS", useron);
  for (int node = 1; node <= 10; ++node)
    world.writeOrRemove(nodes / ("USERDOES." + std::to_string(node)), in, in.byte(), 255);
  const Str text(textWithCodes(in));

  ConfigRecord config;
  config.setUseronMacros(1);
  config.setNodeDirectory(Str(nodes.string() + "/"));
  SessionRecord caller;
  caller.setMinutesLeftField(60);
  world.loadRecords(config, caller);
  startSupervisionClocks();
  nodeListCache = NodeListCache{};
  world.clock.advance(100);

  Str result;
  try {
    result = ExpandMacros(text);
  } catch (const fuzz::Ended& ended) {
    fuzz::check(ended.code == 0);  // a value never hangs up; "@ZYNCLIK@" typed in the text does
    return 0;
  }
  fuzz::check(result.length() <= Str::kMax);
  if (nodeListCache.fileReads > 0) {
    const size_t whole = useron.size() / OnlineRecord::kSize;
    fuzz::check(nodeListCache.count == (whole < 10 ? whole : 10));
  }
  return 0;
}
