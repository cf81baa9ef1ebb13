// Files planted in the shared node directory by someone else, against the real zyn-menu with a
// telnet caller: symlinks to other files, a FIFO and a directory under the names other nodes'
// files have. None is followed, read or written through, none holds the node up, each is logged
// once; the node directory itself may be a symlink.
#ifdef ZYN_HAVE_VTERM

#include <sys/mount.h>
#include <sys/stat.h>

#include <string>

#include "support/nodes_process_support.h"

namespace {

namespace fs = std::filesystem;
using nodesprocess::NodeShell;
using nodesprocess::NodesBoard;
using nodesprocess::TelnetCaller;
using process_support::fileText;

const std::string kCtrlO = "\x0f";
const std::string kEsc = "\x1b";

TEST(PlantedFiles, AreNeitherFollowedNorWaitedFor) {
  NodesBoard board(1);
  ASSERT_TRUE(board.ok);
  // The node directory is a symlink the sysop made: allowed.
  const fs::path real = board.root / "shared-nodes";
  fs::rename(board.shared(), real);
  fs::create_directory_symlink(real, board.shared());
  const fs::path keep = board.root / "keep.txt", secret = board.root / "secret.txt";
  std::ofstream(keep) << "keep me";
  std::ofstream(secret) << "SECRET TEXT";
  for (const char* name : {"USERDOES.1", "USERDOES.2", "USERDOES.3", "NODE1.RCV", "NODE2.RA"}) fs::remove_all(real / name);
  fs::create_symlink(keep, real / "USERDOES.1");  // this node's own activity file
  ASSERT_EQ(mkfifo((real / "USERDOES.2").c_str(), 0666), 0);
  fs::create_directory(real / "USERDOES.3");
  fs::create_symlink(secret, real / "NODE1.RCV");  // a message "for" this node
  fs::create_symlink(keep, real / "NODE2.RA");     // where a message to node 2 would go
  board.writeOnline({{"Ann One", "Oldtown", 38400, 10}, {"Bob Two", "Newport", 38400, 20},
                     {"Cid Three", "Eastcliff", 38400, 30}});
  board.setCallerName(1, "Ann One");

  NodeShell shell;
  TelnetCaller caller;
  const int port = nodesprocess::freePort();
  shell.start(board, 1, port);
  ASSERT_TRUE(caller.connect(port));
  ASSERT_TRUE(caller.comesToShow("[F] The file harbour")) << caller.screen();

  // Who's online reads past the FIFO and the directory.
  caller.type(kCtrlO);
  ASSERT_TRUE(caller.comesToShow(".Cid Three.")) << caller.screen();
  EXPECT_TRUE(caller.shows(".Bob Two."));
  // A message to node 2 is not written through the symlink; the sender is told.
  caller.type("2");
  ASSERT_TRUE(caller.comesToShow("Write to (Bob Two) at node (2)")) << caller.screen();
  caller.type("planted?/s");
  ASSERT_TRUE(caller.comesToShow("MESSAGE NOT DELIVERED")) << caller.screen();
  EXPECT_TRUE(caller.comesToShow("Send Message to node")) << caller.screen();
  caller.type(kEsc);
  ASSERT_TRUE(caller.comesToShow("[F] The file harbour")) << caller.screen();
  EXPECT_FALSE(caller.shows("SECRET TEXT"));
  EXPECT_EQ(caller.received().find("SECRET TEXT"), std::string::npos);

  EXPECT_EQ(fileText(keep), "keep me");
  EXPECT_EQ(fileText(secret), "SECRET TEXT");
  EXPECT_TRUE(fs::is_symlink(real / "USERDOES.1"));
  // The link that stood in the way of this node's messages is gone, its target is not.
  EXPECT_FALSE(fs::exists(fs::symlink_status(real / "NODE1.RCV")));

  // SIGTERM ends the node in order; each planted file was logged once.
  kill(shell.pid(), SIGTERM);
  EXPECT_EQ(shell.waitForExit(std::chrono::seconds(10)), 0);
  const std::string log = fileText(board.board / "logs" / "ZYN.LOG");
  for (const char* name : {"USERDOES.1 refused: a symbolic link", "USERDOES.2 refused: a FIFO",
                           "USERDOES.3 refused: a directory", "NODE2.RA refused: a symbolic link"}) {
    const size_t first = log.find(name);
    EXPECT_NE(first, std::string::npos) << name << "\n" << log;
    EXPECT_EQ(log.find(name, first + 1), std::string::npos) << name;
  }
  EXPECT_NE(log.find("Message to node 2 not delivered"), std::string::npos) << log;
}

// A small tmpfs mounted at `where` and filled up; false (and nothing mounted) where mounting is
// not permitted.
bool mountFullTmpfs(const fs::path& where) {
  fs::create_directories(where);
  if (mount("tmpfs", where.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
  std::ofstream filler(where / "filler", std::ios::binary);
  const std::string block(4096, 'f');
  for (int i = 0; i < 64 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); ++i) filler.flush();
  return true;
}

struct Unmount {
  fs::path where;
  ~Unmount() {
    if (!where.empty()) umount2(where.c_str(), MNT_DETACH);
  }
};

// The node directory and this node's working directory each on a full disk: the message that
// cannot be stored is said to the sender and logged with its cause, the session goes on, and
// EXITINFO.BBS, which does not grow, is still written back in place when the session ends.
TEST(FullDisk, NodeAndWorkDirectoriesOnAFullTmpfs) {
  NodesBoard board(1);
  ASSERT_TRUE(board.ok);
  const std::string exitInfo = fileText(board.node / "EXITINFO.BBS");
  fs::remove_all(board.shared());
  fs::remove_all(board.node);
  if (!mountFullTmpfs(board.shared())) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  Unmount nodesMount{board.shared()};
  ASSERT_TRUE(mountFullTmpfs(board.node.string() + "-full"));
  Unmount workMount{board.node.string() + "-full"};
  // EXITINFO.BBS goes in before the disk fills; the filler takes the rest.
  fs::remove(board.node.string() + "-full/filler");
  std::ofstream(board.node.string() + "-full/EXITINFO.BBS", std::ios::binary) << exitInfo;
  {
    std::ofstream filler(board.node.string() + "-full/filler", std::ios::binary);
    const std::string block(1024, 'f');
    for (int i = 0; i < 256 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); ++i)
      filler.flush();
  }
  fs::create_directory_symlink(board.node.string() + "-full", board.node);
  board.writeOnline({{"Ann One", "Oldtown", 38400, 10}, {"Bob Two", "Newport", 38400, 20}});

  NodeShell shell;
  TelnetCaller caller;
  const int port = nodesprocess::freePort();
  shell.start(board, 1, port);
  ASSERT_TRUE(caller.connect(port));
  ASSERT_TRUE(caller.comesToShow("[F] The file harbour")) << caller.screen();
  caller.type(kCtrlO);
  ASSERT_TRUE(caller.comesToShow(".Bob Two.")) << caller.screen();
  caller.type("2");
  ASSERT_TRUE(caller.comesToShow("Write to (Bob Two) at node (2)")) << caller.screen();
  caller.type("no room?/s");
  ASSERT_TRUE(caller.comesToShow("MESSAGE NOT DELIVERED")) << caller.screen();
  EXPECT_TRUE(caller.comesToShow("Send Message to node")) << caller.screen();
  caller.type(kEsc);
  ASSERT_TRUE(caller.comesToShow("[F] The file harbour")) << caller.screen();

  kill(shell.pid(), SIGTERM);
  EXPECT_EQ(shell.waitForExit(std::chrono::seconds(10)), 0);
  const std::string after = fileText(board.node / "EXITINFO.BBS");
  ASSERT_EQ(after.size(), exitInfo.size());
  EXPECT_NE(after, exitInfo);  // the commit stamp and the time left were written
  for (const auto& entry : fs::directory_iterator(board.node))
    EXPECT_NE(entry.path().filename().string().front(), '.') << "temporary file left: " << entry.path();
  const std::string log = fileText(board.board / "logs" / "ZYN.LOG");
  EXPECT_NE(log.find("Message to node 2 not delivered"), std::string::npos) << log;
}

// Two shells started with the same node number share its files; both work and both end in order.
TEST(SameNodeNumber, TwoShellsBothServeTheirCallers) {
  NodesBoard board(2);
  ASSERT_TRUE(board.ok);
  board.writeOnline({{"Ann One", "Oldtown", 38400, 10}});
  NodeShell shells[2];
  TelnetCaller callers[2];
  for (int i = 0; i < 2; ++i) {
    const int port = nodesprocess::freePort();
    shells[i].startHeadless(board.nodeDirectory(i + 1), board.board, {"/B38400", "/P1", "/N1"},
                            {process_support::listenOn(port)});
    ASSERT_TRUE(callers[i].connect(port));
  }
  for (TelnetCaller& c : callers) ASSERT_TRUE(c.comesToShow("[F] The file harbour")) << c.screen();
  for (TelnetCaller& c : callers) {
    c.type(kCtrlO);
    ASSERT_TRUE(c.comesToShow(".Ann One.")) << c.screen();
    c.type(kEsc);
    ASSERT_TRUE(c.comesToShow("[F] The file harbour")) << c.screen();
  }
  for (NodeShell& s : shells) kill(s.pid(), SIGTERM);
  for (NodeShell& s : shells) EXPECT_EQ(s.waitForExit(std::chrono::seconds(10)), 0);
}

}  // namespace

#endif
