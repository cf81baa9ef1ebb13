// Three nodes of one board, each a real zyn-menu with a telnet caller: who's online shows the
// others with what they are doing, a message goes from one caller's screen to another's inside
// the menu and is answered, and messages sent to one node at the same moment all arrive.
#ifdef ZYN_HAVE_VTERM

#include <memory>
#include <string>

#include "support/nodes_process_support.h"

namespace {

using nodesprocess::NodeShell;
using nodesprocess::NodesBoard;
using nodesprocess::TelnetCaller;

constexpr int kNodes = 3;
const char* const kNames[kNodes] = {"Ann One", "Bob Two", "Cid Three"};
const std::string kCtrlO = "\x0f";
const std::string kEsc = "\x1b";

class ThreeNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(board.ok);
    board.writeOnline({{kNames[0], "Oldtown", 38400, 10}, {kNames[1], "Newport", 38400, 20},
                       {kNames[2], "Eastcliff", 38400, 30}});
    for (int n = 1; n <= kNodes; ++n) {
      board.setCallerName(n, kNames[n - 1]);
      const int port = nodesprocess::freePort();
      shells[n - 1].start(board, n, port);
      ASSERT_TRUE(callers[n - 1].connect(port)) << "node " << n;
    }
    for (TelnetCaller& c : callers) ASSERT_TRUE(c.comesToShow("[F] The file harbour")) << c.screen();
  }

  TelnetCaller& caller(int n) { return callers[n - 1]; }

  // Caller `from` opens who's online and writes `text` to node `to`, then leaves the list.
  void openEditor(int from, int to) {
    caller(from).type(kCtrlO);
    ASSERT_TRUE(caller(from).comesToShow("Send Message to node")) << caller(from).screen();
    caller(from).type(std::to_string(to));
    ASSERT_TRUE(caller(from).comesToShow(std::string("Write to (") + kNames[to - 1] + ") at node (" +
                                         std::to_string(to) + ")"))
        << caller(from).screen();
  }
  // Back in the list, the caller leaves it. Keys typed while the list comes back are passed
  // over (the list drops what was typed ahead), so ESC is typed until the menu shows.
  void leaveList(int from) {
    ASSERT_TRUE(caller(from).comesToShow("Send Message to node")) << caller(from).screen();
    auto lastTyped = nodesprocess::Clock::now() - std::chrono::seconds(1);
    ASSERT_TRUE(nodesprocess::eventually([&] {
      caller(from).receive();
      if (caller(from).shows("[F] The file harbour")) return true;
      if (nodesprocess::Clock::now() - lastTyped > std::chrono::milliseconds(700)) {
        caller(from).type(kEsc);
        lastTyped = nodesprocess::Clock::now();
      }
      return false;
    })) << caller(from).screen();
  }

  NodesBoard board{kNodes};
  NodeShell shells[kNodes];
  TelnetCaller callers[kNodes];
};

TEST_F(ThreeNodes, WhosOnlineMessageAndReply) {
  // Caller 1 sees nodes 2 and 3 and what their callers are doing.
  caller(1).type(kCtrlO);
  ASSERT_TRUE(caller(1).comesToShow(".Cid Three.")) << caller(1).screen();
  EXPECT_NE(caller(1).row(6).find(".Bob Two."), std::string::npos) << caller(1).screen();
  EXPECT_NE(caller(1).row(6).find(".Newport."), std::string::npos);
  EXPECT_NE(caller(1).row(7).find("Standing on the main deck"), std::string::npos) << caller(1).screen();
  EXPECT_NE(caller(1).row(11).find("Standing on the main deck"), std::string::npos);
  EXPECT_NE(caller(1).row(12).find("(1..3)Send Message to node"), std::string::npos);

  // ... and writes to node 2, whose caller is in the main menu.
  caller(1).type("2");
  ASSERT_TRUE(caller(1).comesToShow("Write to (Bob Two) at node (2)")) << caller(1).screen();
  caller(1).type("Ahoy Bob, fancy a chat?/s");
  leaveList(1);
  ASSERT_TRUE(caller(2).comesToShow("Online message recieved")) << caller(2).screen();
  ASSERT_TRUE(caller(2).comesToShow("Ahoy Bob, fancy a chat?")) << caller(2).screen();
  EXPECT_TRUE(caller(2).shows("MESSAGE FROM Ann One AT NODE 1"));
  EXPECT_TRUE(caller(2).shows("(C)ONTINUE (R)EPLY (W)HOSONLINE"));

  // Caller 2 replies; the reply interrupts caller 1's menu in turn.
  caller(2).type("r");
  ASSERT_TRUE(caller(2).comesToShow("Write to (Ann One) at node (1)")) << caller(2).screen();
  caller(2).type("Aye, in the lounge/s");
  ASSERT_TRUE(caller(2).comesToShow("[F] The file harbour")) << caller(2).screen();
  ASSERT_TRUE(caller(1).comesToShow("Aye, in the lounge")) << caller(1).screen();
  EXPECT_TRUE(caller(1).shows("MESSAGE FROM Bob Two AT NODE 2"));
  caller(1).type("c");
  EXPECT_TRUE(caller(1).comesToShow("[F] The file harbour")) << caller(1).screen();
  EXPECT_FALSE(std::filesystem::exists(board.shared() / "NODE1.RA"));
  EXPECT_FALSE(std::filesystem::exists(board.shared() / "NODE2.RA"));
}

TEST_F(ThreeNodes, MessagesSentToOneNodeAtTheSameMomentAllArrive) {
  constexpr int kRounds = 4;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE(round);
    openEditor(1, 3);
    openEditor(2, 3);
    const std::string one = "Round " + std::to_string(round) + " from Ann";
    const std::string two = "Round " + std::to_string(round) + " from Bob";
    caller(1).type(one + "/s");
    caller(2).type(two + "/s");
    leaveList(1);
    leaveList(2);
    // Node 3 shows them, in one screen or in two; "c" goes on (and does nothing in the menu).
    ASSERT_TRUE(nodesprocess::eventually([&] {
      caller(3).receive();
      const std::string& got = caller(3).received();
      if (caller(3).shows("(C)ONTINUE")) caller(3).type("c");
      return got.find(one) != std::string::npos && got.find(two) != std::string::npos;
    })) << caller(3).screen();
    ASSERT_TRUE(nodesprocess::eventually([&] {
      caller(3).receive();
      if (caller(3).shows("(C)ONTINUE")) caller(3).type("c");
      return caller(3).shows("[F] The file harbour") && !std::filesystem::exists(board.shared() / "NODE3.RA");
    })) << caller(3).screen();
  }
}

}  // namespace

#endif
