// A sysop who goes away inside a screen only the sysop can use, against the real zyn-menu with
// a telnet caller: the sysop's pseudo-terminal closed (the kernel hangs it up) ends the node in
// order within moments and at little CPU cost; a console on the sysop socket that detaches
// gives the caller the menu back; SIGTERM ends the node from inside such a screen.
#include <gtest/gtest.h>

#ifdef ZYN_HAVE_VTERM
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "support/menu_process.h"
#include "support/telnet_caller.h"

namespace {

namespace fs = std::filesystem;
using process_support::Clock;
using process_support::DemoBoard;
using process_support::TelnetCaller;

const std::string kFirstItem = "[F] The file harbour";

struct Ending {
  int code = -1;
  double cpuSeconds = -1;
};

// Waits up to `patience` for the child to end, reading the pseudo-terminal meanwhile when there
// is one; the exit code and the CPU time it used.
Ending awaitEnd(pid_t pid, int master, Clock::duration patience) {
  Ending ending;
  const auto deadline = Clock::now() + patience;
  while (Clock::now() < deadline) {
    char buffer[4096];
    while (master >= 0 && read(master, buffer, sizeof buffer) > 0) {
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, WNOHANG, &usage) == pid) {
      ending.code = process_support::exitCode(status);
      ending.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
      return ending;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return ending;
}

// Kills a child a failed assertion left running.
struct Reaper {
  pid_t pid;
  ~Reaper() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

struct Screen {
  const char* name;
  std::string keys;  // Alt and the letter, as a terminal sends them
};
const Screen kScreens[] = {
    {"user editor", "\x1b" "e"},
    {"uploader entry", "\x1b" "u"},
    {"program runner", "\x1b" "w"},
    {"chat", "\x1b" "z"},
};

TEST(SysopGone, ClosingTheSysopTerminalInsideASysopScreenEndsTheNode) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.name);
    DemoBoard b("zyn-sysopgone");
    ASSERT_TRUE(b.ok);
    const int port = process_support::freePort();
    int master = -1;
    const pid_t pid =
        process_support::launchMenuOnPty(b.node, b.board, {"/B38400", "/P1", "/N1"}, {process_support::listenOn(port)}, master);
    ASSERT_GT(pid, 0);
    Reaper reaper{pid};
    TelnetCaller caller;
    ASSERT_TRUE(caller.connect(port));
    ASSERT_TRUE(caller.comesToShow(kFirstItem)) << caller.screen();
    ASSERT_EQ(write(master, screen.keys.data(), screen.keys.size()), static_cast<ssize_t>(screen.keys.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    close(master);
    const Ending ending = awaitEnd(pid, -1, std::chrono::seconds(5));
    EXPECT_EQ(ending.code, 0);
    EXPECT_LT(ending.cpuSeconds, 1.5);
    EXPECT_GT(process_support::fileText(b.node / "EXITINFO.BBS").size(), 0u);
  }
}

// A raw connection to the sysop socket, as any terminal-to-socket tool makes one.
int attach(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  bool connected = false;
  process_support::eventually([&] {
    connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    return connected;
  });
  if (!connected) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

bool typeUntil(TelnetCaller& caller, const std::string& key, const std::string& shown) {
  auto lastTyped = Clock::now() - std::chrono::seconds(1);
  return process_support::eventually([&] {
    caller.receive();
    if (caller.shows(shown)) return true;
    if (Clock::now() - lastTyped > std::chrono::milliseconds(700)) {
      caller.type(key);
      lastTyped = Clock::now();
    }
    return false;
  });
}

TEST(SysopGone, ADetachedConsoleGivesTheCallerTheMenuBackAndSigtermEndsAScreen) {
  DemoBoard b("zyn-sysopgone");
  ASSERT_TRUE(b.ok);
  const fs::path socketPath = b.root / "sysop.sock";
  const int port = process_support::freePort();
  const pid_t pid = process_support::launchMenu(
      b.node, b.board, {"/B38400", "/P1", "/N1"},
      {process_support::listenOn(port), "ZYN_SYSOP_SOCKET=" + socketPath.string(),
       "ZYN_SCREEN_DUMP=" + (b.root / "screen.dump").string()});
  ASSERT_GT(pid, 0);
  Reaper reaper{pid};
  TelnetCaller caller;
  ASSERT_TRUE(caller.connect(port));
  ASSERT_TRUE(caller.comesToShow(kFirstItem)) << caller.screen();

  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.name);
    const int console = attach(socketPath);
    ASSERT_GE(console, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(send(console, screen.keys.data(), screen.keys.size(), 0), static_cast<ssize_t>(screen.keys.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    close(console);
    // The caller has the menu again: Ctrl-O opens who's online, ESC leaves it. A screen may
    // drop what was typed while it closed, so each key is typed again until it shows.
    ASSERT_TRUE(typeUntil(caller, "\x0f", "Send Message to node")) << caller.screen();
    ASSERT_TRUE(typeUntil(caller, "\x1b", kFirstItem)) << caller.screen();
  }

  const int console = attach(socketPath);
  ASSERT_GE(console, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(send(console, "\x1b" "e", 2, 0), 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // SIGUSR1 writes the screen dump from inside the user editor too.
  fs::remove(b.root / "screen.dump");
  kill(pid, SIGUSR1);
  EXPECT_TRUE(process_support::eventually(
      [&] { return process_support::fileText(b.root / "screen.dump").size() == 4002; }, std::chrono::seconds(2)));
  kill(pid, SIGTERM);
  const Ending ending = awaitEnd(pid, -1, std::chrono::seconds(3));
  close(console);
  EXPECT_EQ(ending.code, 0);
  EXPECT_LT(ending.cpuSeconds, 1.5);
}

}  // namespace

#endif
