// The real zyn-menu on the demo board under libfaketime (the `faketime` wrapper), with a telnet
// caller, while the local clock of Europe/Amsterdam changes for daylight saving: forward from
// 02:00 to 03:00 in March, back from 03:00 to 02:00 in October, a few seconds into the session.
// The monotonic clock is left alone, as the kernel leaves it. The caller (55 minutes left) must
// not be cut off, the decorations must keep moving, and the record written back must hold the
// minutes left to within a minute of the truth.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "support/process_support.h"
#ifdef ZYN_HAVE_VTERM
#include "support/telnet_caller.h"
#endif

namespace {

#ifdef ZYN_HAVE_VTERM

namespace fs = std::filesystem;
using process_support::DemoBoard;
using process_support::fileText;
using process_support::TelnetCaller;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(15);
constexpr int kSecondsBeforeTheStep = 5;

struct Step {
  const char* name;
  const char* startUtc;  // the fake wall clock at the program's start, UTC
  const char* stampAfter;  // local time of day (HH:MM) just after the step
};

// zyn-menu started through the faketime wrapper, in the node's directory, headless.
pid_t launchUnderFaketime(const DemoBoard& b, const Step& step, int port) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
  if (chdir(b.node.c_str()) != 0) _exit(97);
  setenv("RA", b.board.c_str(), 1);
  setenv("TZ", "Europe/Amsterdam", 1);
  setenv("FAKETIME_FMT", "%s", 1);  // the start as seconds since the epoch: no local time to misread
  setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
  // libfaketime is preloaded ahead of a sanitizer build's runtime, which would refuse to start.
  const char* asan = getenv("ASAN_OPTIONS");
  const std::string asanOptions = std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
  setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
  const std::string line = "listen:127.0.0.1:" + std::to_string(port);
  setenv("ZYN_COM1", line.c_str(), 1);
  const std::string start = "@" + std::string(step.startUtc);
  execlp("faketime", "faketime", "--exclude-monotonic", "-f", start.c_str(), ZYN_MENU_BINARY, "/B38400", "/P1",
         "/N1", static_cast<char*>(nullptr));
  _exit(98);
}

int exitCodeWithin(pid_t pid, std::chrono::seconds patience) {
  int status = 0;
  const bool ended = process_support::eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, patience);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return process_support::exitCode(status);
}

TEST(ClockStepProcess, DaylightSavingStepsNeitherEndNorStallTheSession) {
  const Step steps[] = {
      // 2026-03-29 00:59:55 UTC is 01:59:55 CET; five seconds later the clock shows 03:00 CEST.
      {"forward", "1774745995", "03:00"},
      // 2026-10-25 00:59:55 UTC is 02:59:55 CEST; five seconds later the clock shows 02:00 CET.
      {"back", "1792889995", "02:00"},
  };
  struct Node {
    DemoBoard board{"zyn-clockstep"};
    int port = process_support::freePort();
    pid_t pid = -1;
    SteadyClock::time_point started;
    TelnetCaller caller;
  };
  Node nodes[2];
  // Both sessions run side by side.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(nodes[i].board.ok);
    nodes[i].started = SteadyClock::now();
    nodes[i].pid = launchUnderFaketime(nodes[i].board, steps[i], nodes[i].port);
    ASSERT_GT(nodes[i].pid, 0);
  }
  for (Node& n : nodes) {
    ASSERT_TRUE(n.caller.connect(n.port));
    ASSERT_TRUE(n.caller.comesToShow("[F] The file harbour")) << n.caller.screen();
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(steps[i].name);
    Node& n = nodes[i];
    // Past the step, the caller idle all along: still on line, and the screen still moving.
    std::this_thread::sleep_until(n.started + std::chrono::seconds(kSecondsBeforeTheStep + 1));
    EXPECT_TRUE(n.caller.receive()) << "the line is still open";
    const size_t before = n.caller.received().size();
    EXPECT_TRUE(process_support::eventually(
        [&] { return n.caller.receive() && n.caller.received().size() > before; }, std::chrono::seconds(5)))
        << "the decorations go on without a key";
    EXPECT_EQ(n.caller.received().find("used up"), std::string::npos);
    EXPECT_EQ(waitpid(n.pid, nullptr, WNOHANG), 0) << "zyn-menu is still running";
    n.caller.type("g");
    n.caller.type("\r");
    EXPECT_EQ(exitCodeWithin(n.pid, kPatience), 0);
    const double minutesOnLine = std::chrono::duration<double>(SteadyClock::now() - n.started).count() / 60;

    // What the host reads back: 55 minutes left at the start, 60 a day for the caller's level.
    const std::string record = fileText(n.board.node / "EXITINFO.BBS");
    ASSERT_EQ(record.size(), 2363u);
    const int left = static_cast<uint8_t>(record[1293]) | static_cast<uint8_t>(record[1294]) << 8;
    const int used = static_cast<int16_t>(static_cast<uint8_t>(record[721]) | static_cast<uint8_t>(record[722]) << 8);
    EXPECT_LE(std::abs(left - (55 - minutesOnLine)), 1.0) << "minutes left " << left;
    EXPECT_EQ(used, 60 - left);
    EXPECT_EQ(record.substr(1307, 6), std::string("\x05") + steps[i].stampAfter);
  }
}

#endif

}  // namespace
