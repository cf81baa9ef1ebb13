// Doors and the sysop's command interpreter in the real zyn-menu on the demo board: the demo's
// echo door for a real telnet client (inetutils, under a pseudo-terminal) on listen: and on an
// inherited socket, and for a caller on a serial pair made by socat; a door in raw mode; a caller
// who hangs up on a door that ignores the hang-up; and Alt-J, whose interpreter takes only the
// sysop's keys, at the local terminal and through the sysop socket; and the demo's sysop keys
// on a board deep in the directory tree.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <memory>

#include "support/console_pty.h"
#include "support/menu_process.h"
#include "support/process_support.h"
#include "support/real_telnet.h"
#include "support/telnet_caller.h"

using namespace process_support;
using real_telnet::kTelnet;
using real_telnet::startTelnet;
using sysop_console::PtyProgram;

namespace {

const std::vector<std::string> kRemoteCall = {"/B38400", "/P1", "/N1"};

void replaceDoor(const DemoBoard& demo, const std::string& script) {
  const fs::path door = demo.board / "door.sh";
  std::ofstream(door, std::ios::trunc) << script;
  fs::permissions(door, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// Whether `text` comes after position `from` of what `program` has written, within `seconds`.
bool writesAfter(PtyProgram& program, size_t from, const std::string& text, double seconds = 10) {
  return sysop_console::within(seconds, [&] { return program.output.find(text, from) != std::string::npos; },
                               [&] { program.pump(); });
}

// The caller's round through the echo door: D and Enter in the main menu, a line typed, the door's answer,
// and the main menu again.
void echoDoorRound(PtyProgram& caller) {
  ASSERT_TRUE(caller.waitForOutput("The echo door", 20)) << caller.output;
  caller.type("D\r");  // the demo caller has hot keys off: D finds the item, Enter runs it
  size_t door = caller.output.size();
  ASSERT_TRUE(writesAfter(caller, door, "Shout something across the water")) << caller.output.substr(door);
  caller.type("hello there\r");
  ASSERT_TRUE(writesAfter(caller, door, "The echo answers:\x1b[0m hello there")) << caller.output.substr(door);
  size_t answer = caller.output.find("The echo answers:", door);
  EXPECT_TRUE(writesAfter(caller, answer, "The echo door")) << "no menu after the door";
}

// The demo's sysop keys fit CONFIG.RA's 60 characters and run wherever the board lies: Alt-F2 names
// the door through the host's RA variable, Alt-F3 names its script in DOS form.
TEST(Doors, TheDemoSysopKeysRunOnABoardDeepInTheTree) {
  DemoBoard demo("zyn-demo-board-lies-deeper");  // the board's path: 44 characters
  ASSERT_TRUE(demo.ok);
  ASSERT_EQ(demo.board.string().size(), 44u);
  const fs::path record = demo.root / "record.txt";
  const std::string recorder = "#!/bin/sh\necho \"$0 $*\" >>" + record.string() + "\n";
  replaceDoor(demo, recorder);
  std::ofstream(demo.board / "INFO.BAT", std::ios::trunc) << recorder;
  const fs::path dump = demo.node / "screen.dump";
  MenuProcess shell;
  ASSERT_TRUE(shell.startOnPty(demo.node, demo.board, {"/L", "/N1"}, {"ZYN_SCREEN_DUMP=" + dump.string()}));
  LocalScreen screen(shell, dump);
  auto menuShown = [&] {
    screen.refresh();
    for (int row = 1; row <= 25; ++row)
      if (screen.text(1, row, 80).find("The echo door") != std::string::npos) return true;
    return false;
  };
  const fs::path log = demo.board / "logs" / "ZYN.LOG";
  ASSERT_TRUE(eventually([&] {  // the dump's signal is caught once the log is open
    shell.drain();
    return fileText(log).find("Browsing 'MAIN'") != std::string::npos;
  }));
  ASSERT_TRUE(eventually(menuShown));
  shell.type("\x1b[1;3Q");  // Alt-F2
  ASSERT_TRUE(eventually([&] {
    shell.drain();
    return fileText(record).find('\n') != std::string::npos;
  })) << fileText(log);
  ASSERT_TRUE(eventually(menuShown));  // the door has ended and the menu is back
  shell.type("\x1b[1;3R");  // Alt-F3
  EXPECT_TRUE(eventually([&] {
    shell.drain();
    return fileText(record) == (demo.board / "door.sh").string() + " Keeper 1\n" +
                                   (demo.board / "INFO.BAT").string() + " 1 Juniper\n";
  })) << fileText(record) << fileText(log);
  kill(shell.pid(), SIGTERM);
  EXPECT_EQ(shell.waitForExit(std::chrono::seconds(10)), 0);
}

TEST(Doors, TheEchoDoorWorksForTheTelnetClientOnListen) {
  DemoBoard demo("zyn-door-listen");
  ASSERT_TRUE(demo.ok);
  const int port = freePort();
  MenuProcess shell;
  ASSERT_TRUE(shell.startHeadless(demo.node, demo.board, kRemoteCall, {listenOn(port)}));
  std::unique_ptr<PtyProgram> caller = startTelnet(port);
  ASSERT_TRUE(caller);
  echoDoorRound(*caller);
  kill(shell.pid(), SIGTERM);
  EXPECT_EQ(shell.waitForExit(std::chrono::seconds(10)), 0);
}

TEST(Doors, TheEchoDoorWorksForTheTelnetClientOnAnInheritedSocket) {
  DemoBoard demo("zyn-door-fd");
  ASSERT_TRUE(demo.ok);
  int port = 0;
  int listener = loopback::listenLoopback(port);
  ASSERT_GE(listener, 0);
  PtyProgram caller;
  ASSERT_TRUE(caller.start({kTelnet, "127.0.0.1", std::to_string(port)}));
  int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(connection, 0);
  close(listener);
  // As inetd or a front end starts a door: the caller's connection is descriptor 3.
  pid_t pid = fork();
  if (pid == 0) {
    dup2(connection, 3);
    fcntl(3, F_SETFD, 0);  // dup2 onto itself keeps close-on-exec
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    execMenu(demo.node, demo.board, kRemoteCall, {"ZYN_COM1=fd:3:telnet"});
  }
  close(connection);
  echoDoorRound(caller);
  kill(pid, SIGTERM);
  int status = 0;
  EXPECT_TRUE(eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(10)));
  EXPECT_EQ(exitCode(status), 0);
}

TEST(Doors, TheEchoDoorWorksForACallerOnASerialPair) {
  DemoBoard demo("zyn-door-serial");
  ASSERT_TRUE(demo.ok);
  const fs::path port = demo.root / "ttyS0", far = demo.root / "caller";
  pid_t socat = fork();
  if (socat == 0) {
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    execlp("socat", "socat", ("pty,raw,echo=0,link=" + port.string()).c_str(),
           ("pty,raw,echo=0,link=" + far.string()).c_str(), nullptr);
    _exit(127);
  }
  ASSERT_TRUE(eventually([&] { return fs::exists(port) && fs::exists(far); }, std::chrono::seconds(10)));
  int caller = open(far.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(caller, 0);
  MenuProcess shell;
  ASSERT_TRUE(shell.startHeadless(demo.node, demo.board, kRemoteCall, {"ZYN_COM1=" + port.string()}));
  std::string seen;
  auto receives = [&](const std::string& text, size_t from) {
    return eventually([&] {
      char buffer[4096];
      ssize_t n;
      while ((n = read(caller, buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<size_t>(n));
      return seen.find(text, from) != std::string::npos;
    });
  };
  ASSERT_TRUE(receives("The echo door", 0));
  ASSERT_EQ(write(caller, "D\r", 2), 2);
  size_t door = seen.size();
  ASSERT_TRUE(receives("Shout something across the water", door)) << seen.substr(door);
  ASSERT_EQ(write(caller, "over the wire\r", 14), 14);
  EXPECT_TRUE(receives("The echo answers:\x1b[0m over the wire", door)) << seen.substr(door);
  EXPECT_TRUE(receives("The echo door", seen.find("The echo answers:", door))) << "no menu after the door";
  kill(shell.pid(), SIGTERM);
  EXPECT_EQ(shell.waitForExit(std::chrono::seconds(10)), 0);
  close(caller);
  kill(socat, SIGTERM);
  waitpid(socat, nullptr, 0);
}

TEST(Doors, ADoorInRawModeGetsEachKeyAsItIsTyped) {
  DemoBoard demo("zyn-door-raw");
  ASSERT_TRUE(demo.ok);
  replaceDoor(demo,
              "#!/bin/sh\nstty raw -echo\nprintf 'KEYS?'\nk=$(dd bs=1 count=3 2>/dev/null)\nstty sane\n"
              "printf '\\r\\n[%s]\\r\\n' \"$k\"\nsleep 1\n");
  const int port = freePort();
  MenuProcess shell;
  ASSERT_TRUE(shell.startHeadless(demo.node, demo.board, kRemoteCall, {listenOn(port)}));
  TelnetCaller caller;
  ASSERT_TRUE(caller.connect(port));
  ASSERT_TRUE(caller.comesToShow("The echo door"));
  caller.type("D\r");
  ASSERT_TRUE(caller.comesToShow("KEYS?"));
  caller.type("x");
  caller.type("y");
  caller.type("z");  // no Enter: a raw terminal hands over every key
  EXPECT_TRUE(caller.comesToShow("[xyz]")) << caller.screen();
  kill(shell.pid(), SIGTERM);
  EXPECT_EQ(shell.waitForExit(std::chrono::seconds(10)), 0);
}

// A door that ignores SIGHUP and SIGTERM (and so do the programs it starts) needs the SIGKILL:
// ten seconds after the caller left or the shell was told to end, all is gone and the shell has
// ended in order.
void stubbornDoorEnds(bool callerHangsUp) {
  DemoBoard demo("zyn-door-ending");
  ASSERT_TRUE(demo.ok);
  const fs::path pidFile = demo.root / "door.pid";
  const fs::path activity = demo.board / "nodes" / "USERDOES.1";
  replaceDoor(demo, "#!/bin/sh\ntrap '' HUP TERM\necho $$ > " + pidFile.string() +
                        "\nprintf 'STUBBORN\\r\\n'\nwhile :; do sleep 1; done\n");
  const uintmax_t exitInfoSize = fs::file_size(demo.node / "EXITINFO.BBS");
  const int port = freePort();
  MenuProcess shell;
  ASSERT_TRUE(shell.startHeadless(demo.node, demo.board, kRemoteCall, {listenOn(port)}));
  int doorPid = 0;
  {
    TelnetCaller caller;
    ASSERT_TRUE(caller.connect(port));
    ASSERT_TRUE(caller.comesToShow("The echo door"));
    caller.type("D\r");
    ASSERT_TRUE(caller.comesToShow("STUBBORN"));
    std::ifstream(pidFile) >> doorPid;
    ASSERT_TRUE(fs::exists(activity));
    if (!callerHangsUp) kill(shell.pid(), SIGTERM);
  }  // the caller hangs up, or stays until the shell has ended
  ASSERT_GT(doorPid, 0);
  EXPECT_EQ(shell.waitForExit(std::chrono::seconds(12)), 0);
  EXPECT_TRUE(eventually([&] { return kill(doorPid, 0) != 0; }, std::chrono::seconds(1))) << "the door still runs";
  EXPECT_EQ(fs::file_size(demo.node / "EXITINFO.BBS"), exitInfoSize);
  EXPECT_FALSE(fs::exists(activity));
}

TEST(Doors, ACallerWhoHangsUpEndsADoorThatIgnoresItAndTheShellEndsInOrder) { stubbornDoorEnds(true); }
TEST(Doors, SigtermDuringADoorEndsItAndTheShellInOrder) { stubbornDoorEnds(false); }

// Alt-J with a telnet caller who keeps typing a command of their own: only the sysop's runs.
class SysopShell : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(demo.ok); }
  // The caller types into the waiting screen until `sysopTypes` has been called and the caller
  // has the menu back.
  void playCaller(TelnetCaller& caller, const std::function<void()>& sysopTypes) {
    ASSERT_TRUE(caller.comesToShow("SYSOP HAS SHELLED TO DOS"));
    for (int i = 0; i < 5; ++i) caller.type("touch CALLER\r");
    sysopTypes();
    EXPECT_TRUE(eventually([&] { return fs::exists(demo.node / "SYSOP"); })) << "the sysop's command did not run";
    ASSERT_TRUE(caller.comesToShow("The echo door")) << caller.screen();
    EXPECT_FALSE(fs::exists(demo.node / "CALLER"));
  }

  DemoBoard demo{"zyn-sysop-shell"};
};

TEST_F(SysopShell, AtTheLocalTerminal) {
  const int port = freePort();
  MenuProcess shell;
  ASSERT_TRUE(shell.startOnPty(demo.node, demo.board, kRemoteCall, {listenOn(port)}));
  TelnetCaller caller;
  ASSERT_TRUE(caller.connect(port));
  ASSERT_TRUE(caller.comesToShow("The echo door"));
  shell.type("\x1bj");
  playCaller(caller, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shell.drain();
    shell.type("touch SYSOP; exit\r");
  });
  kill(shell.pid(), SIGTERM);
  EXPECT_EQ(shell.waitForExit(std::chrono::seconds(10)), 0);
}

TEST_F(SysopShell, ThroughTheSysopSocket) {
  const fs::path run = demo.root / "run";
  fs::create_directory(run);
  chmod(run.c_str(), 0700);
  const fs::path socketPath = run / "node1.sock";
  const int port = freePort();
  MenuProcess shell;
  ASSERT_TRUE(shell.startHeadless(demo.node, demo.board, kRemoteCall,
                                  {listenOn(port), "ZYN_SYSOP_SOCKET=" + socketPath.string()}));
  TelnetCaller caller;
  ASSERT_TRUE(caller.connect(port));
  ASSERT_TRUE(caller.comesToShow("The echo door"));
  int sysop = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_TRUE(eventually([&] { return connect(sysop, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0; }));
  auto drainSysop = [&] { receiveWaiting(sysop, [](std::string_view) {}); };
  ASSERT_EQ(send(sysop, "\x1bj", 2, MSG_NOSIGNAL), 2);
  playCaller(caller, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    drainSysop();
    const std::string keys = "touch SYSOP; exit\r";
    ASSERT_EQ(send(sysop, keys.data(), keys.size(), MSG_NOSIGNAL), static_cast<ssize_t>(keys.size()));
  });
  drainSysop();
  close(sysop);
  kill(shell.pid(), SIGTERM);
  EXPECT_EQ(shell.waitForExit(std::chrono::seconds(10)), 0);
}

}  // namespace

namespace {

// Alt-U on the demo board: the sysop names a file and the board's ZUP.BAT sends it with sz through
// the relay; the caller's own ZMODEM receiver (lrzsz's rz) on a raw connection gets it whole.
TEST(Doors, AltUSendsTheCallerAFileWithZmodem) {
  if (access("/usr/bin/sz", X_OK) != 0 || access("/usr/bin/rz", X_OK) != 0) GTEST_SKIP() << "lrzsz is not installed";
  DemoBoard demo("zyn-door-zmodem");
  ASSERT_TRUE(demo.ok);
  const fs::path received = demo.root / "caller";
  fs::create_directory(received);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  pid_t receiver = fork();
  if (receiver == 0) {
    if (chdir(received.c_str()) != 0) _exit(97);
    dup2(pair[1], 0);
    dup2(pair[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execlp("rz", "rz", "--binary", "--quiet", nullptr);
    _exit(127);
  }
  close(pair[1]);
  int master = -1;
  winsize size{25, 80, 0, 0};
  pid_t shell = forkpty(&master, nullptr, nullptr, &size);
  if (shell == 0) {
    dup2(pair[0], 3);
    fcntl(3, F_SETFD, 0);  // dup2 onto itself keeps close-on-exec
    execMenu(demo.node, demo.board, kRemoteCall, {"ZYN_COM1=fd:3"});
  }
  close(pair[0]);
  fcntl(master, F_SETFL, O_NONBLOCK);
  auto drain = [&] {
    char buffer[4096];
    while (read(master, buffer, sizeof buffer) > 0) {
    }
  };
  auto typeSysop = [&](const std::string& keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  };
  const fs::path log = demo.board / "logs" / "ZYN.LOG";
  ASSERT_TRUE(eventually([&] {
    drain();
    return fileText(log).find("Browsing 'MAIN'") != std::string::npos;
  }));
  typeSysop("\x1bu");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  typeSysop("TIDES.TXT\r");
  const std::string sent = fileText(demo.board / "files" / "TIDES.TXT");
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(eventually([&] {
    drain();
    return fileText(received / "TIDES.TXT") == sent;
  }, std::chrono::seconds(30))) << fileText(log);
  kill(shell, SIGTERM);
  int status = 0;
  EXPECT_TRUE(eventually([&] {
    drain();
    return waitpid(shell, &status, WNOHANG) == shell;
  }, std::chrono::seconds(15)));
  EXPECT_EQ(exitCode(status), 0);
  kill(receiver, SIGKILL);
  waitpid(receiver, nullptr, 0);
  close(master);
}

}  // namespace
