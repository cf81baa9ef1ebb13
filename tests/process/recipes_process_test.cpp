// The recipes of examples/ as a sysop uses them, each with a real telnet client (inetutils,
// under a pseudo-terminal) that reaches the demo's main menu and says goodbye: the per-node
// wrapper started by a front end, systemd socket activation (systemd-socket-activate hands the
// connection over as descriptor 3 with LISTEN_FDS), the inetd line (the connection on standard
// input and output) and the socat listener. The command lines are read from the recipe files,
// with the board's paths put in. Then the wrapper's refusals, each before the shell starts.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>

#include "support/console_pty.h"
#include "support/process_support.h"
#include "support/real_telnet.h"

using namespace process_support;
using real_telnet::kTelnet;
using real_telnet::startTelnet;
using sysop_console::PtyProgram;

namespace {

const fs::path kExamples = fs::path(ZYN_SOURCE_DIR) / "examples";

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream s(text);
  for (std::string w; s >> w;) result.push_back(w);
  return result;
}

// The first line of a recipe file that is not a comment and begins with `key`, without the key.
std::string recipeLine(const fs::path& file, const std::string& key) {
  std::istringstream s(fileText(file));
  for (std::string line; std::getline(s, line);)
    if (!line.empty() && line[0] != '#' && line.rfind(key, 0) == 0) return line.substr(key.size());
  return {};
}

// The demo board, readable by everyone (the wrapper is also run as nobody), and the paths of the
// recipes (/srv/bbs, /usr/local/bin/zyn-node) turned into this board's and this tree's.
class RecipeBoard : public DemoBoard {
 public:
  explicit RecipeBoard(const std::string& name) : DemoBoard(name, 0) {
    if (!root.empty()) fs::permissions(root, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
  }
  std::string local(std::string word) const {
    for (auto [from, to] : {std::pair<std::string, std::string>{"/usr/local/bin/zyn-node", (kExamples / "zyn-node").string()},
                            {"/srv/bbs", board.string()}}) {
      if (word.find(from) != std::string::npos) word.replace(word.find(from), from.size(), to);
    }
    return word;
  }
  std::vector<std::string> local(const std::vector<std::string>& list) const {
    std::vector<std::string> result;
    for (const std::string& w : list) result.push_back(local(w));
    return result;
  }
  // What every recipe sets: the host's directory, the caller's EXITINFO.BBS and the shell.
  std::vector<std::string> environment() const {
    return {"RA=" + board.string(), "ZYN_EXITINFO=" + (board / "EXITINFO.BBS").string(),
            std::string("ZYN_MENU=") + ZYN_MENU_BINARY};
  }
  fs::path work(int number) const { return board / "work" / ("node" + std::to_string(number)); }
};

// A program started in the background in a process group of its own, standard input from
// /dev/null and its standard output and error in one file; `env` entries "NAME=value" are added
// to the environment and a bare "NAME" is taken out; `descriptors` are (from, to) pairs set up
// in the child.
class Started {
 public:
  Started(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& output,
          const std::vector<std::pair<int, int>>& descriptors = {}) {
    pid_ = fork();
    if (pid_ != 0) return;
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    for (auto [from, to] : descriptors) dup2(from, to);
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  ~Started() {
    if (pid_ > 0 && !ended_) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit code, -1 when it did not end within `seconds`.
  int finish(int seconds = 10) {
    int status = 0;
    if (!eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(seconds))) return -1;
    ended_ = true;
    return exitCode(status);
  }
  void stop() {
    if (pid_ > 0 && !ended_) kill(-pid_, SIGTERM);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

// A caller on node `node` reaches the main menu (where the node's sysop socket is offered) and
// leaves with G and Enter (the demo caller has hot keys off): the shell hands the goodbye to
// the host, closes the connection and cleans up after itself.
void callerMeetsTheMainMenuAndLeaves(const RecipeBoard& demo, PtyProgram& caller, int node) {
  ASSERT_TRUE(caller.waitForOutput("The echo door", 20)) << caller.output;
  const fs::path socket = demo.board / "work" / "run" / ("node" + std::to_string(node) + ".sock");
  EXPECT_TRUE(fs::is_socket(socket)) << "no sysop socket at " << socket;
  EXPECT_TRUE(fs::exists(demo.work(node) / "EXITINFO.BBS"));
  caller.type("G\r");
  EXPECT_TRUE(caller.waitForOutput("Connection closed by foreign host", 10)) << caller.output;
  EXPECT_NE(caller.finish(5), -1) << "telnet did not end";
  const fs::path handOver = demo.board / "menus" / ("ZHAND" + std::to_string(node) + ".mnu");
  EXPECT_TRUE(eventually([&] { return fs::exists(handOver) && fs::file_size(handOver) == 3 * 464; }))
      << "no hand-over menu " << handOver;
  EXPECT_TRUE(eventually([&] { return !fs::exists(socket); })) << "the sysop socket stayed";
  EXPECT_FALSE(fs::exists(demo.board / "nodes" / ("USERDOES." + std::to_string(node))));
}

TEST(Recipes, AFrontEndStartsTheWrapperForOneCaller) {
  RecipeBoard demo("zyn-recipe-wrapper");
  ASSERT_TRUE(demo.ok);
  const int port = freePort();
  Started wrapper({(kExamples / "zyn-node").string(), "2", "listen:127.0.0.1:" + std::to_string(port)},
                  demo.environment(), demo.root / "wrapper.out");
  std::unique_ptr<PtyProgram> caller = startTelnet(port);
  ASSERT_TRUE(caller);
  callerMeetsTheMainMenuAndLeaves(demo, *caller, 2);
  EXPECT_EQ(wrapper.finish(), 0) << fileText(demo.root / "wrapper.out");
}

TEST(Recipes, SystemdSocketActivationHandsTheCallerOverAsDescriptor3) {
  RecipeBoard demo("zyn-recipe-systemd");
  ASSERT_TRUE(demo.ok);
  const fs::path units = kExamples / "systemd";
  ASSERT_EQ(recipeLine(units / "zyn-menu.socket", "Accept="), "yes");
  const std::vector<std::string> exec = demo.local(words(recipeLine(units / "zyn-menu@.service", "ExecStart=")));
  ASSERT_FALSE(exec.empty());
  ASSERT_EQ(exec.back(), "fd:3:telnet");
  const int port = freePort();
  std::vector<std::string> argv = {"systemd-socket-activate", "--listen=127.0.0.1:" + std::to_string(port), "--accept"};
  std::vector<std::string> settings = demo.local(words(recipeLine(units / "zyn-menu@.service", "Environment=")));
  settings.push_back(std::string("ZYN_MENU=") + ZYN_MENU_BINARY);
  for (const std::string& setting : settings) argv.push_back("--setenv=" + setting);
  argv.insert(argv.end(), exec.begin(), exec.end());
  Started activator(argv, {}, demo.root / "activator.out");
  std::unique_ptr<PtyProgram> caller = startTelnet(port);
  ASSERT_TRUE(caller);
  callerMeetsTheMainMenuAndLeaves(demo, *caller, 1);
  EXPECT_TRUE(eventually([&] { return fileText(demo.root / "activator.out").find("died with code 0") != std::string::npos; }))
      << fileText(demo.root / "activator.out");
  activator.stop();
  activator.finish();
}

TEST(Recipes, TheInetdLineRunsWithTheCallerOnStandardInputAndOutput) {
  RecipeBoard demo("zyn-recipe-inetd");
  ASSERT_TRUE(demo.ok);
  // service socket-type protocol wait user program arguments...
  const std::vector<std::string> fields = demo.local(words(recipeLine(kExamples / "inetd.conf", "2323 ")));
  ASSERT_GE(fields.size(), 6u);
  ASSERT_EQ(fields[0], "stream");
  ASSERT_EQ(fields[2], "nowait");
  ASSERT_EQ(fs::path(fields[4]).filename(), fields[5]);
  int port = 0;
  int listener = loopback::listenLoopback(port);
  ASSERT_GE(listener, 0);
  std::unique_ptr<PtyProgram> caller = startTelnet(port);
  ASSERT_TRUE(caller);
  // As inetd does: the accepted connection as descriptors 0 and 1, then the line's program.
  const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(connection, 0);
  close(listener);
  Started service(std::vector<std::string>(fields.begin() + 5, fields.end()),
                  {std::string("ZYN_MENU=") + ZYN_MENU_BINARY}, demo.root / "inetd.out", {{connection, 0}, {connection, 1}});
  close(connection);
  callerMeetsTheMainMenuAndLeaves(demo, *caller, 1);
  EXPECT_EQ(service.finish(), 0) << fileText(demo.root / "inetd.out");
}

TEST(Recipes, TheSocatListenerServesEachCaller) {
  RecipeBoard demo("zyn-recipe-socat");
  ASSERT_TRUE(demo.ok);
  const int port = freePort();
  std::vector<std::string> env = demo.environment();
  env.push_back("ZYN_PORT=" + std::to_string(port));
  env.push_back("ZYN_ADDRESS=127.0.0.1");
  Started listener({(kExamples / "socat-listener").string()}, env, demo.root / "socat.out");
  // Two callers, one after the other: each gets the first free node.
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    std::unique_ptr<PtyProgram> caller = startTelnet(port);
    ASSERT_TRUE(caller);
    callerMeetsTheMainMenuAndLeaves(demo, *caller, 1);
    fs::remove(demo.board / "menus" / "ZHAND1.mnu");
  }
  listener.stop();
  EXPECT_EQ(listener.finish(), 128 + SIGTERM) << fileText(demo.root / "socat.out");
}

// ---- The wrapper's refusals ----

// A stand-in for the shell that leaves a mark when it is started, where anybody may write.
fs::path markingShell(const RecipeBoard& demo) {
  const fs::path marks = demo.root / "marks", shell = demo.root / "marking-shell";
  fs::create_directory(marks);
  fs::permissions(marks, fs::perms::all);
  std::ofstream(shell) << "#!/bin/sh\ntouch " << (marks / "started").string() << "\n";
  fs::permissions(shell, fs::perms::owner_all | fs::perms::group_exec | fs::perms::group_read |
                             fs::perms::others_exec | fs::perms::others_read);
  return marks / "started";
}

struct Refusal {
  const char* what;
  std::vector<std::string> arguments;
  std::vector<std::string> changes;  // on top of the usual environment: "NAME" unsets, "NAME=value" sets
  bool lockedWorkDirectory;        // ZYN_WORK holds node1, which the wrapper's user cannot write
  int code;
  const char* said;
};

const Refusal kRefusals[] = {
    {"no arguments", {}, {}, false, 2, "usage: zyn-node NODE LINE"},
    {"no node number", {"fd:3:telnet"}, {}, false, 2, "usage: zyn-node NODE LINE"},
    {"a node that is no number", {"one", "stdio"}, {}, false, 2, "'one' is not a node number"},
    {"node 0", {"0", "stdio"}, {}, false, 2, "'0' is not a node number"},
    {"a range backwards", {"4-1", "stdio"}, {}, false, 2, "'4-1' is not a node number"},
    {"no RA", {"1", "stdio"}, {"RA"}, false, 1, "RA is not set"},
    {"no CONFIG.RA", {"1", "stdio"}, {"RA=/"}, false, 1, "no CONFIG.RA in /"},
    {"no EXITINFO.BBS", {"1", "stdio"}, {"ZYN_EXITINFO"}, false, 1, "no EXITINFO.BBS in "},
    {"an unwritable work directory", {"1", "stdio"}, {}, true, 1, "cannot write in the work directory "},
};

TEST(Recipes, TheWrapperRefusesBadInputBeforeTheShellStarts) {
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.what);
    RecipeBoard demo("zyn-recipe-refusal");
    ASSERT_TRUE(demo.ok);
    const fs::path mark = markingShell(demo);
    std::vector<std::string> env;
    for (const std::string& setting : demo.environment())
      if (setting.rfind("ZYN_MENU=", 0) != 0) env.push_back(setting);
    env.push_back("ZYN_MENU=" + (demo.root / "marking-shell").string());
    std::vector<std::string> argv;
    if (r.lockedWorkDirectory) {
      const fs::path locked = demo.root / "locked";
      fs::create_directories(locked / "node1");
      fs::permissions(locked / "node1", fs::perms::owner_all | fs::perms::group_exec | fs::perms::group_read |
                                            fs::perms::others_exec | fs::perms::others_read);
      env.push_back("ZYN_WORK=" + locked.string());
      // root may write anywhere: the wrapper runs as nobody then, as a BBS's own user would.
      if (geteuid() == 0) argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
      else fs::permissions(locked / "node1", fs::perms::owner_write, fs::perm_options::remove);
    }
    argv.push_back((kExamples / "zyn-node").string());
    argv.insert(argv.end(), r.arguments.begin(), r.arguments.end());
    env.insert(env.end(), r.changes.begin(), r.changes.end());
    Started wrapper(argv, env, demo.root / "wrapper.out");
    EXPECT_EQ(wrapper.finish(), r.code) << fileText(demo.root / "wrapper.out");
    EXPECT_NE(fileText(demo.root / "wrapper.out").find(std::string("zyn-node: ") + r.said), std::string::npos)
        << fileText(demo.root / "wrapper.out");
    EXPECT_FALSE(fs::exists(mark)) << "the shell was started";
  }
}

TEST(Recipes, TheWrapperRefusesANodeThatIsInUse) {
  RecipeBoard demo("zyn-recipe-in-use");
  ASSERT_TRUE(demo.ok);
  const int port = freePort();
  Started first({(kExamples / "zyn-node").string(), "1", "listen:127.0.0.1:" + std::to_string(port)},
                demo.environment(), demo.root / "first.out");
  // The shell offers its sysop socket as it starts: the wrapper has handed it the node by then.
  ASSERT_TRUE(eventually([&] { return fs::is_socket(demo.board / "work" / "run" / "node1.sock"); }))
      << fileText(demo.root / "first.out");
  const fs::path mark = markingShell(demo);
  std::vector<std::string> env = demo.environment();
  env.push_back("ZYN_MENU=" + (demo.root / "marking-shell").string());
  for (const char* nodes : {"1", "1-1"}) {
    SCOPED_TRACE(nodes);
    Started second({(kExamples / "zyn-node").string(), nodes, "stdio"}, env, demo.root / "second.out");
    EXPECT_EQ(second.finish(), 1);
    EXPECT_NE(fileText(demo.root / "second.out").find("zyn-node: node 1 is in use"), std::string::npos)
        << fileText(demo.root / "second.out");
  }
  // A range goes on to the next free node.
  Started third({(kExamples / "zyn-node").string(), "1-2", "stdio"}, env, demo.root / "third.out");
  EXPECT_EQ(third.finish(), 0) << fileText(demo.root / "third.out");
  EXPECT_TRUE(fs::exists(mark)) << "the shell of node 2 was not started";
  EXPECT_TRUE(fs::exists(demo.work(2) / "EXITINFO.BBS"));
  first.stop();
  EXPECT_EQ(first.finish(), 0) << fileText(demo.root / "first.out");
}

}  // namespace
