// zyn-console under a pseudo-terminal: first against this test process, which offers the sysop
// socket as the shell does and draws a known screen; then against the real zyn-menu on the demo
// board, headless with a telnet caller, as a BBS on Linux runs it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/sysop_socket.h"
#include "support/console_pty.h"
#include "support/menu_process.h"

namespace {

using sysop_console::PtyProgram;
using sysop_console::within;

// Each screen cell takes two bytes, the character at cellOffset and its attribute right after it.
// The text is laid left to right from the given column on one row, so "T:299" at column 1, row 25
// overwrites columns 1 to 5 and leaves the rest of the row as it was.
void putText(int column, int row, const std::string& text, uint8_t attribute) {
  for (size_t i = 0; i < text.size(); ++i) {
    platform::textScreen().cells[platform::cellOffset(column + static_cast<int>(i), row)] = static_cast<uint8_t>(text[i]);
    platform::textScreen().cells[platform::cellOffset(column + static_cast<int>(i), row) + 1] = attribute;
  }
}

// The test process plays the shell. It owns the platform screen and keyboard, offers the sysop
// socket at `path`, and drives the zyn-console under a pseudo-terminal through `console`.
class ConsoleClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so `pattern` names a fresh directory for each test and
    // no two tests share a socket path.
    char pattern[] = "/tmp/zyn-console-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    path = dir + "/node1.sock";
    // Both resets run before the known screen is drawn, so every test starts from the same cells
    // and an empty key queue.
    platform::consoleReset();
    platform::keyboardReset();
    putText(30, 10, "\xC9\xCD Main menu \xCD\xBB", 0x1E);
    // The console is expected to show byte 0xB3 as "│"; attached() checks for that.
    putText(1, 25, "T:300 \xB3Jane Caller", 0x70);
  }
  // The socket is closed before the directory is removed. `pairEnd` is closed only when a test set
  // it.
  void TearDown() override {
    platform::closeSysopSocket();
    if (pairEnd >= 0) close(pairEnd);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  // The console gets the socket path as its only argument.
  bool startConsole() { return console.start({ZYN_CONSOLE_BINARY, path}); }
  // The shell's waits, while the console's output is read.
  bool serveUntil(const std::function<bool()>& done, double seconds = 5) {
    // `within` repeats the step until `done` holds or the time runs out. Each step serves the
    // socket, polls the keyboard so relayed keys reach the queue, and reads what the console has
    // written so its screen stays current.
    return within(seconds, done, [&] {
      platform::serviceSysopSocket();
      // The result is dropped; the call is made each step as the shell's own wait would make it.
      platform::keyboardHasKey();
      console.pump(5);
    });
  }
  // True only once both drawn strings have reached the console's screen, which shows that the
  // whole screen was sent.
  bool attached() {
    return serveUntil([&] { return console.screen.shows("Main menu") && console.screen.shows("T:300 │Jane Caller"); });
  }

  std::string dir, path;
  PtyProgram console;
  // -1 while no test holds a socketpair end.
  int pairEnd = -1;
};

// With no file at the path, the console must exit 1, name the path, and never put the terminal in
// raw mode.
TEST_F(ConsoleClientTest, AMissingSocketIsSaidPlainly) {
  ASSERT_TRUE(startConsole());
  EXPECT_EQ(console.finish(), 1);
  EXPECT_NE(console.output.find("no socket at " + path), std::string::npos) << console.output;
  EXPECT_FALSE(console.rawMode());
}

TEST_F(ConsoleClientTest, ASocketNobodyListensOnIsSaidPlainly) {
  // bind creates the socket file and close leaves it behind with no listener, so the console's
  // connect fails and it must say that nothing listens.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying at most size-1 bytes keeps the last byte of the zeroed address as the terminating
  // zero.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
  ASSERT_TRUE(startConsole());
  EXPECT_EQ(console.finish(), 1);
  EXPECT_NE(console.output.find("nothing is listening"), std::string::npos) << console.output;
}

TEST_F(ConsoleClientTest, ShowsTheScreenRelaysKeysAndDetachesOnCtrlBracket) {
  ASSERT_TRUE(platform::openSysopSocket(path.c_str()));
  ASSERT_TRUE(startConsole());
  ASSERT_TRUE(attached()) << console.output;
  // An empty difference means the console's screen matches the platform screen cell for cell.
  EXPECT_EQ(console.screen.differences(platform::textScreen()), "");
  EXPECT_TRUE(console.rawMode());

  console.type("\x1bOQx");  // F2, then x
  // Each escape sequence must become one key, so the two sequences give exactly two keys.
  ASSERT_TRUE(serveUntil([] { return platform::keyboardCount() == 2; }));
  EXPECT_EQ(platform::keyboardPeek(0).scanCode, 0x3C);
  EXPECT_EQ(platform::keyboardPeek(1).character, 'x');

  // A change to the shell's screen must reach the attached console without any key being typed.
  putText(1, 25, "T:299", 0x70);
  ASSERT_TRUE(serveUntil([&] { return console.screen.shows("T:299"); }));

  // 0x1D is Ctrl-], the detach key.
  console.type("\x1d");
  EXPECT_EQ(console.finish(), 0);
  EXPECT_NE(console.output.find("detached; the session goes on."), std::string::npos);
  EXPECT_NE(console.output.find("\x1b[?1049l"), std::string::npos) << "the alternate screen is left";
  EXPECT_FALSE(console.rawMode());
  // The shell side notices the detach only as it serves the socket, so this waits instead of
  // checking once.
  EXPECT_TRUE(serveUntil([] { return !platform::sysopSocketAttached(); }));
  EXPECT_EQ(platform::keyboardCount(), 2) << "the detach key is not typed into the session";
}

TEST_F(ConsoleClientTest, ASecondSysopIsToldTheSocketIsTaken) {
  ASSERT_TRUE(platform::openSysopSocket(path.c_str()));
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  pairEnd = ends[1];
  // The socketpair end takes the only sysop slot. The other end is kept in `pairEnd` so TearDown
  // closes it.
  ASSERT_TRUE(platform::attachSysopSocketClient(ends[0]));
  ASSERT_TRUE(startConsole());
  // The result is ignored: serving the socket lets the shell write its refusal, and finish() then
  // checks the outcome.
  serveUntil([&] { return console.exited(); });
  EXPECT_EQ(console.finish(), 1);
  EXPECT_NE(console.output.find("refused: Another sysop is attached to this node"), std::string::npos)
      << console.output;
  // The prefix matches both entering and leaving the alternate screen, so its absence shows
  // neither was sent.
  EXPECT_EQ(console.output.find("\x1b[?1049"), std::string::npos) << "the terminal was never taken over";
  EXPECT_FALSE(console.rawMode());
}

TEST_F(ConsoleClientTest, TheEndOfTheSessionIsSaidAndTheTerminalGivenBack) {
  ASSERT_TRUE(platform::openSysopSocket(path.c_str()));
  ASSERT_TRUE(startConsole());
  ASSERT_TRUE(attached());
  // Closing from the shell's side ends the session; the console treats that as a normal end and
  // exits 0.
  platform::closeSysopSocket();
  EXPECT_EQ(console.finish(), 0);
  EXPECT_NE(console.output.find("the session has ended"), std::string::npos) << console.output;
  EXPECT_FALSE(console.rawMode());
}

TEST_F(ConsoleClientTest, ASignalGivesTheTerminalBack) {
  ASSERT_TRUE(platform::openSysopSocket(path.c_str()));
  ASSERT_TRUE(startConsole());
  ASSERT_TRUE(attached());
  ASSERT_TRUE(console.rawMode());
  // Even on SIGTERM the console exits 1 only after leaving raw mode and the alternate screen, and
  // the shell sees it go.
  console.signal(SIGTERM);
  EXPECT_EQ(console.finish(), 1);
  EXPECT_FALSE(console.rawMode());
  EXPECT_NE(console.output.find("\x1b[?1049l"), std::string::npos);
  EXPECT_TRUE(serveUntil([] { return !platform::sysopSocketAttached(); }));
}

TEST_F(ConsoleClientTest, SocatWithARawTerminalIsAConsoleToo) {
  const char* socat = "/usr/bin/socat";
  if (access(socat, X_OK) != 0) GTEST_SKIP() << "socat is not installed";
  ASSERT_TRUE(platform::openSysopSocket(path.c_str()));
  // socat in raw mode with no echo, with 0x1D as its escape, behaves like the console: it relays
  // keys and ends on Ctrl-].
  ASSERT_TRUE(console.start({socat, "-,raw,echo=0,escape=0x1d", "UNIX-CONNECT:" + path}));
  ASSERT_TRUE(attached()) << console.output;
  EXPECT_EQ(console.screen.differences(platform::textScreen()), "");
  // This second sequence must map to the same scan code as the one the console sent for F2.
  console.type("\x1b[12~");
  ASSERT_TRUE(serveUntil([] { return platform::keyboardCount() == 1; }));
  EXPECT_EQ(platform::keyboardPeek(0).scanCode, 0x3C);
  console.type("\x1d");
  EXPECT_EQ(console.finish(), 0);
  EXPECT_TRUE(serveUntil([] { return !platform::sysopSocketAttached(); }));
}

// A listener run by another user (socat as nobody, started through setpriv) where the shell's
// socket should be: zyn-console says so and sends it nothing.
TEST_F(ConsoleClientTest, AListenerRunByAnotherUserIsRefused) {
  // Root is needed to chown the directory and to start the listener under another uid with
  // setpriv.
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the listener as nobody";
  const char* socat = "/usr/bin/socat";
  if (access(socat, X_OK) != 0) GTEST_SKIP() << "socat is not installed";
  const std::string spot = dir + "/spot";
  // `spot` belongs to uid 65534 with mode 0700, and `dir` becomes 0711, so the listener can reach
  // its own directory and this test can name a path in it.
  ASSERT_EQ(mkdir(spot.c_str(), 0700), 0);
  ASSERT_EQ(chown(spot.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
  const std::string impostor = spot + "/node1.sock", got = spot + "/got";
  // The child runs socat as uid 65534, listening at the impostor path and writing to `got`
  // whatever arrives (-u, one way only).
  const pid_t listener = fork();
  if (listener == 0) {
    execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", socat, "-u",
          ("UNIX-LISTEN:" + impostor).c_str(), ("CREATE:" + got).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The console must not start before the listener's socket file exists, or it would fail with "no
  // socket" instead.
  ASSERT_TRUE(within(5, [&] { return access(impostor.c_str(), F_OK) == 0; }, [] { usleep(10000); }));
  ASSERT_TRUE(console.start({ZYN_CONSOLE_BINARY, impostor}));
  // Keys are typed at once, so any relaying before the owner check would show up in `got`.
  console.type("secret keys");
  EXPECT_EQ(console.finish(), 1);
  EXPECT_NE(console.output.find("refusing " + impostor + ": the program listening there runs as user 65534"),
            std::string::npos)
      << console.output;
  // A short wait gives any stray bytes time to land in `got` before it is read.
  usleep(200000);
  EXPECT_EQ(process_support::fileText(got), "");
  kill(listener, SIGTERM);
  waitpid(listener, nullptr, 0);
}

// ---- The real shell ----

namespace fs = std::filesystem;
using process_support::DemoBoard;
using process_support::MenuProcess;

// The demo board in a temporary directory, zyn-menu started on it without a terminal and with
// the caller on listen:, and the caller's end of that connection (its bytes only counted).
class ShellConsoleTest : public ::testing::Test {
 protected:
  // Seconds allowed for every wait against the real shell.
  static constexpr double kPatience = 15;

  void SetUp() override {
    ASSERT_TRUE(demo.ok);
    run = demo.root / "run";
    fs::create_directories(run);
    // Owner-only permissions are what the shell accepts for the socket's directory. Tests that
    // want a refusal loosen them after this.
    fs::permissions(run, fs::perms::owner_all);
    socketPath = (run / "node1.sock").string();
  }
  void TearDown() override {
    shell.stop();
    if (caller >= 0) close(caller);
    std::error_code ignored;
    // Owner-only permissions are put back, ignoring errors, after tests that changed the
    // directory.
    fs::permissions(run, fs::perms::owner_all, ignored);
  }

  void startShell() {
    const int port = process_support::freePort();
    // The shell runs headless as a remote call on node 1. Its caller listens on a free port, and
    // the sysop socket path comes from the environment.
    ASSERT_TRUE(shell.startHeadless(demo.node, demo.board, {"/B38400", "/P1", "/N1"},
                                    {process_support::listenOn(port), "ZYN_SYSOP_SOCKET=" + socketPath}));
    // The connect is retried every 20 ms, because the shell opens its listener some time after it
    // starts.
    ASSERT_TRUE(within(kPatience, [&] { return (caller = process_support::connectLoopback(port)) >= 0; },
                       [] { usleep(20000); }));
  }
  // Reads what reached the caller; false once the line is closed. The caller's screen draws all
  // but the telnet commands.
  bool callerReceives() {
    // callerBytes and callerText grow by the same amount, so callerBytes stays equal to
    // callerText.size(). The screen is fed only the bytes the telnet filter calls data.
    return process_support::receiveWaiting(caller, [&](std::string_view bytes) {
      callerBytes += bytes.size();
      callerText += bytes;
      for (char c : bytes)
        if (telnet.isData(static_cast<uint8_t>(c))) callerScreen.feed(std::string_view(&c, 1));
    });
  }
  // MSG_NOSIGNAL turns a closed line into a failed send instead of SIGPIPE.
  void callerTypes(const std::string& keys) { ASSERT_EQ(send(caller, keys.data(), keys.size(), MSG_NOSIGNAL), ssize_t(keys.size())); }

  // One step of every wait: the caller's and the console's bytes are taken.
  void step(PtyProgram& console) {
    callerReceives();
    console.pump(10);
  }
  bool consoleShows(PtyProgram& console, const std::string& text) {
    return within(kPatience, [&] { return console.screen.shows(text); }, [&] { step(console); });
  }
  bool socketThere() const {
    struct stat info {};
    // lstat does not follow a symlink, so only a real socket file at the path counts.
    return lstat(socketPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
  }
  bool attach(PtyProgram& console) {
    // The console is started only once the socket file exists; before that it would exit with "no
    // socket".
    if (!within(kPatience, [&] { return socketThere(); }, [&] { callerReceives(); usleep(10000); })) return false;
    return console.start({ZYN_CONSOLE_BINARY, socketPath});
  }
  bool shellRunning() { return shell.running(); }
  // The shell's exit code, -1 when it did not end in time.
  int shellExit(PtyProgram* console = nullptr) {
    // The caller's line and the console are kept read while waiting, so neither pipe fills up and
    // stalls the shell.
    bool ended = within(kPatience, [&] { return !shell.running(); }, [&] {
      callerReceives();
      if (console) console->pump(10);
      else usleep(10000);
    });
    return ended ? shell.code() : -1;
  }
  std::string logText() const { return process_support::fileText(demo.board / "logs" / "ZYN.LOG"); }

  DemoBoard demo{"zyn-spy"};
  fs::path run;
  std::string socketPath;
  MenuProcess shell;
  int caller = -1;
  size_t callerBytes = 0;
  std::string callerText;
  sysop_console::SysopScreen callerScreen{false};
  process_support::TelnetFilter telnet;
};

TEST_F(ShellConsoleTest, TheSysopWatchesSwitchesStatusPagesAndDetachesWhileTheSessionGoesOn) {
  startShell();
  PtyProgram console;
  ASSERT_TRUE(attach(console));
  EXPECT_TRUE(consoleShows(console, "[F] The file harbour")) << console.output;
  // The status line on row 25, page 1: the watchdog, the caller, the node.
  ASSERT_TRUE(within(kPatience, [&] { return console.screen.rowText(25).find("Juniper Vale") != std::string::npos; },
                     [&] { step(console); }));
  // rfind from position 0 returns 0 only when the row begins with "T:".
  EXPECT_EQ(console.screen.rowText(25).rfind("T:", 0), 0u) << console.screen.rowText(25);
  EXPECT_NE(console.screen.rowText(25).find("│Node:1"), std::string::npos);

  console.type("\x1bOQ");  // F2
  EXPECT_TRUE(consoleShows(console, "│Sec:50")) << console.screen.rowText(25);
  // The sysop's arrow keys move the lightbar for both.
  console.type("\x1b[B");
  // `before` is used as an index into callerText, which is valid because callerBytes equals its
  // length. Only text that arrived after the arrow key counts.
  size_t before = callerBytes;
  EXPECT_TRUE(within(kPatience, [&] { return callerText.find("The lounge", before) != std::string::npos; },
                     [&] { step(console); }));

  console.type("\x1d");  // Ctrl-]
  EXPECT_EQ(console.finish(kPatience), 0);
  EXPECT_NE(console.output.find("detached; the session goes on."), std::string::npos);
  EXPECT_FALSE(console.rawMode());

  // The caller goes on as before: the lightbar answers, and a new sysop can attach.
  before = callerText.size();
  // The caller's up arrow must move the lightbar back, which shows the session goes on without a
  // console attached.
  callerTypes("\x1b[A");
  EXPECT_TRUE(within(kPatience, [&] { callerReceives(); return callerText.find("The file harbour", before) != std::string::npos; },
                     [] { usleep(10000); }));
  EXPECT_TRUE(shellRunning());
  PtyProgram again;
  ASSERT_TRUE(attach(again));
  // The new console must see the page picked by the earlier sysop, so the shell keeps the choice
  // between attachments.
  EXPECT_TRUE(consoleShows(again, "│Sec:50")) << "the chosen page stays";

  // "g" and Enter end the call; the shell must exit 0, remove its socket, and tell the attached
  // console that the session ended.
  callerTypes("g\r");
  EXPECT_EQ(shellExit(&again), 0);
  EXPECT_FALSE(socketThere());
  EXPECT_EQ(again.finish(kPatience), 0);
  EXPECT_NE(again.output.find("the session has ended"), std::string::npos) << again.output;
  EXPECT_FALSE(again.rawMode());
}

TEST_F(ShellConsoleTest, ASecondSysopIsRefusedAndTheFirstStays) {
  startShell();
  PtyProgram first, second;
  ASSERT_TRUE(attach(first));
  ASSERT_TRUE(consoleShows(first, "[F] The file harbour"));
  ASSERT_TRUE(second.start({ZYN_CONSOLE_BINARY, socketPath}));
  EXPECT_EQ(second.finish(kPatience), 1);
  EXPECT_NE(second.output.find("refused: Another sysop is attached to this node"), std::string::npos) << second.output;
  // The first console must still act after the refusal; F4 switches it to another status page.
  first.type("\x1bOS");  // F4
  EXPECT_TRUE(consoleShows(first, "│DLS:17"));
  EXPECT_TRUE(shellRunning());
}

TEST_F(ShellConsoleTest, SigtermEndsTheSessionAndRemovesTheSocket) {
  startShell();
  PtyProgram console;
  ASSERT_TRUE(attach(console));
  ASSERT_TRUE(consoleShows(console, "[F] The file harbour"));
  kill(shell.pid(), SIGTERM);
  // SIGTERM ends the shell with exit 0 and the socket gone, just like a caller's goodbye.
  EXPECT_EQ(shellExit(&console), 0);
  EXPECT_FALSE(socketThere());
  EXPECT_EQ(console.finish(kPatience), 0);
  EXPECT_NE(console.output.find("the session has ended"), std::string::npos) << console.output;
}

TEST_F(ShellConsoleTest, ASocketInADirectoryEveryoneMayWriteIsRefusedAndLogged) {
  // perms::all makes the run directory writable by everyone, which the shell must refuse to use
  // for its socket.
  fs::permissions(run, fs::perms::all);
  startShell();
  // The session itself must still reach the caller's menu even though the socket was refused.
  ASSERT_TRUE(within(kPatience, [&] { return callerText.find("The file harbour") != std::string::npos; },
                     [&] { callerReceives(); usleep(10000); }));
  EXPECT_TRUE(within(kPatience, [&] { return logText().find("ZYN-DOOR :  Sysop socket") != std::string::npos; },
                     [&] { callerReceives(); usleep(10000); }))
      << logText();
  EXPECT_NE(logText().find("not offered: the directory " + run.string() + " is writable by everyone"), std::string::npos);
  EXPECT_FALSE(socketThere());
  callerTypes("g\r");
  EXPECT_EQ(shellExit(), 0);
}

// A directory that belongs to another user (nobody) could have its socket replaced by them.
TEST_F(ShellConsoleTest, ASocketInAnotherUsersDirectoryIsRefusedAndLogged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the directory to nobody";
  // With `run` owned by uid 65534 and mode 0711, the shell must refuse the directory, log the
  // owner's uid, and create no socket.
  ASSERT_EQ(chown(run.c_str(), 65534, 65534), 0);
  fs::permissions(run, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  startShell();
  EXPECT_TRUE(within(kPatience, [&] { return logText().find("ZYN-DOOR :  Sysop socket") != std::string::npos; },
                     [&] { callerReceives(); usleep(10000); }))
      << logText();
  EXPECT_NE(logText().find("not offered: the directory " + run.string() + " belongs to another user (uid 65534)"),
            std::string::npos)
      << logText();
  EXPECT_FALSE(socketThere());
  callerTypes("g\r");
  EXPECT_EQ(shellExit(), 0);
}

TEST_F(ShellConsoleTest, AltZChatsWithTheCallerAndADetachInTheChatEndsIt) {
  const std::string title = "[ DODEZAR INTERNAL CHATTER ]";
  startShell();
  PtyProgram console;
  ASSERT_TRUE(attach(console));
  ASSERT_TRUE(consoleShows(console, "[F] The file harbour"));

  // An escape followed by "z" is the Alt-Z key. Both the console and the caller must then see the
  // chat title.
  console.type("\x1bz");  // Alt-Z
  ASSERT_TRUE(consoleShows(console, title));
  EXPECT_TRUE(within(kPatience, [&] { return callerScreen.shows(title); }, [&] { step(console); }));
  console.type("ahoy there");
  callerTypes("hello sysop");
  EXPECT_TRUE(consoleShows(console, "ahoy there"));
  EXPECT_TRUE(consoleShows(console, "hello sysop"));
  EXPECT_TRUE(within(kPatience, [&] { return callerScreen.shows("ahoy there"); }, [&] { step(console); }));

  // With nobody left at the console the chat ends as the sysop's ESC ends it: the caller is
  // not left typing to no one.
  console.type("\x1d");
  EXPECT_EQ(console.finish(kPatience), 0);
  EXPECT_TRUE(shellRunning());
  EXPECT_TRUE(within(kPatience, [&] { callerReceives(); return callerScreen.shows("[F] The file harbour") && !callerScreen.shows(title); },
                     [] { usleep(10000); }));

  PtyProgram again;
  ASSERT_TRUE(attach(again));
  EXPECT_TRUE(consoleShows(again, "[F] The file harbour"));
  // A newly attached console must find the menu and no trace of the ended chat.
  EXPECT_FALSE(again.screen.shows(title));

  callerTypes("g\r");
  EXPECT_EQ(shellExit(&again), 0);
  EXPECT_FALSE(socketThere());
}

}  // namespace
