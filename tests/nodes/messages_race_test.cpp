// Two writer processes send messages to a third node as fast as they can while it checks for
// them: every message arrives exactly once (one refused for a full file is sent again).
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>

#include "nodes/nodes.h"
#include "support/nodes_world.h"

namespace {

using nodesworld::json;
using nodesworld::NodesWorld;

constexpr int kRounds = 200;
constexpr int kReader = 3;

class MessageRace : public NodesWorld {
 protected:
  void SetUp() override {
    NodesWorld::SetUp();
    writeOnline(json::array({{{"userName", "Writer One"}}, {{"userName", "Writer Two"}}, {{"userName", "Reader"}}}));
  }

  // A writer node: kRounds messages "W<node> #<i>" to the reader, then the process ends.
  [[noreturn]] void writer(int node) {
    session.nodeNumber = static_cast<int16_t>(node);
    try {
      for (int i = 1; i <= kRounds; ++i) {
        script({{0, "W" + std::to_string(node) + " #" + std::to_string(i) + "/s"}});
        WriteNodeMessage(kReader);
        // A reader's file holds only so much: the writer is told, and sends the message again
        // once the reader has taken some, as a caller would.
        if (line.output.find("TOO MANY MESSAGES WAITING") != std::string::npos) {
          --i;
          usleep(1000);
        }
        line.output.clear();
      }
    } catch (...) {
      _exit(2);
    }
    _exit(0);
  }

  // Counts the messages in what the reader's caller was sent.
  void tally(const std::string& sent) {
    for (size_t p = sent.find('W'); p != std::string::npos; p = sent.find('W', p + 1)) {
      if (p + 3 >= sent.size() || (sent[p + 1] != '1' && sent[p + 1] != '2') || sent.compare(p + 2, 2, " #") != 0) continue;
      size_t end = p + 4;
      while (end < sent.size() && sent[end] >= '0' && sent[end] <= '9') ++end;
      if (end == p + 4) continue;
      ++seen[{sent[p + 1] - '0', std::stoi(sent.substr(p + 4, end - p - 4))}];
    }
  }

  std::map<std::pair<int, int>, int> seen;
};

TEST_F(MessageRace, EveryMessageFromTwoWritersArrivesOnce) {
  session.nodeNumber = kReader;
  pid_t writers[2];
  for (int k = 0; k < 2; ++k) {
    writers[k] = fork();
    ASSERT_GE(writers[k], 0);
    if (writers[k] == 0) writer(k + 1);
  }
  // Whenever the reader's caller is asked for a key, "c" to go on.
  idle_.onQuantum = [this] {
    if (line.pendingInput().empty()) line.type("c");
  };
  int running = 2;
  int status[2] = {-1, -1};
  for (int idle = 0; running > 0 || nodeFileExists("NODE3.RA") || nodeFileExists("NODE3.RCV");) {
    const size_t before = line.output.size();
    runChecked(CheckNodeMessage);
    if (line.output.size() == before) {
      if (++idle % 16 == 0) usleep(200);
    } else {
      tally(line.output);
      line.output.clear();
    }
    for (int k = 0; k < 2; ++k) {
      if (writers[k] > 0 && waitpid(writers[k], &status[k], WNOHANG) == writers[k]) {
        writers[k] = 0;
        --running;
      }
    }
    if (HasFailure()) break;
  }
  for (int k = 0; k < 2; ++k) EXPECT_TRUE(WIFEXITED(status[k]) && WEXITSTATUS(status[k]) == 0) << "writer " << k + 1;

  int missing = 0, repeated = 0;
  for (int node = 1; node <= 2; ++node) {
    for (int i = 1; i <= kRounds; ++i) {
      const int n = seen[{node, i}];
      if (n == 0) ++missing;
      if (n > 1) ++repeated;
    }
  }
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(repeated, 0);
}

}  // namespace
