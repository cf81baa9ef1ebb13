// The node-message check as every full supervision check runs it, about three times a second on
// every node: a node directory of a large board (an activity file per node, messages waiting
// for other nodes) and nothing for this node, the usual case.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "nodes/nodes.h"
#include "platform/fake/fake_clock.h"
#include "session/session.h"

namespace {

struct Board {
  explicit Board(int nodes) {
    char pattern[] = "/tmp/zyn-nodes-bench-XXXXXX";
    root = mkdtemp(pattern);
    for (int n = 1; n <= nodes; ++n) {
      std::ofstream(root + "/USERDOES." + std::to_string(n)) << "ZYN-Menu : Standing on the main deck\r\n";
      if (n % 10 == 0) std::ofstream(root + "/NODE" + std::to_string(n) + ".RA") << "a message\r\n";
    }
    platform::setClock(&clock);
    config.setNodeDirectory(root);
    user.setUserName("John Smith");
    host.config = &config;
    host.exitInfo = &user;
    host.hostFilesLoaded = true;
    session.nodeNumber = 7;
  }
  ~Board() {
    host = HostFiles{};
    platform::setClock(nullptr);
    std::filesystem::remove_all(root);
  }
  std::string root;
  platform::FakeClock clock;
  ConfigRecord config;
  SessionRecord user;
};

void BM_CheckNodeMessageNothingWaiting(benchmark::State& state) {
  Board board(static_cast<int>(state.range(0)));
  for (auto _ : state) CheckNodeMessage();
  state.SetLabel(std::to_string(state.range(0)) + " nodes in the directory");
}
BENCHMARK(BM_CheckNodeMessageNothingWaiting)->Arg(10)->Arg(200);

}  // namespace
