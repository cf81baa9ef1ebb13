// The real zyn-menu on the demo board with a telnet caller over listen: how long from the
// program's start until the caller has the whole main menu, how long from a cursor key until
// the last byte of the lightbar move, and what an idle main menu (all four decorations) costs.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/process_support.h"

namespace {

namespace fs = std::filesystem;
using process_support::Clock;

// The last thing the start of the main menu sends: the first line of the prompt scroller; the
// highlight of the first item comes before the decorations.
const std::string kFirstHighlight = "\x1b[10;7f\x1b[1;37;44m[F] The file harbour";
const std::string kFirstPromptLine = "the tide is turning";
const std::string kDownMove = "\x1b[11;7f\x1b[1;37;44m[L] The lounge                 ";
const std::string kUpMove = "\x1b[10;7f\x1b[1;37;44m[F] The file harbour           ";

class DemoSession {
 public:
  ~DemoSession() { stop(); }
  bool ok() const { return demo_.ok; }

  // Starts the program and connects the caller; the clock runs from the fork.
  bool start() {
    fs::copy_file(demo_.board / "EXITINFO.BBS", demo_.node / "EXITINFO.BBS", fs::copy_options::overwrite_existing);
    const int port = process_support::freePort();
    received_.clear();
    started_ = Clock::now();
    pid_ = process_support::launchMenu(demo_.node, demo_.board, {"/B38400", "/P1", "/N1"},
                                       {process_support::listenOn(port)});
    // Tried often: the wait for the listening program is part of the figure.
    for (int attempt = 0; attempt < 2000; ++attempt) {
      if ((fd_ = process_support::connectLoopback(port)) >= 0) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
  }

  // Reads until `pattern` has arrived after position `from`; the moment it was complete.
  bool waitFor(const std::string& pattern, size_t from, Clock::time_point& when) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (received_.find(pattern, from) == std::string::npos) {
      if (Clock::now() > deadline) return false;
      pollfd p{fd_, POLLIN, 100};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[8192];
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      received_.append(buffer, static_cast<size_t>(n));
    }
    when = Clock::now();
    return true;
  }
  // Everything that arrives within `quiet` of silence.
  void settle(std::chrono::milliseconds quiet) {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return;
      char buffer[8192];
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      received_.append(buffer, static_cast<size_t>(n));
    }
  }
  void type(const std::string& keys) { send(fd_, keys.data(), keys.size(), MSG_NOSIGNAL); }

  // Ends the program through the goodbye item, the way a caller leaves.
  void stop() {
    if (pid_ <= 0) return;
    type("g\r");
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      settle(std::chrono::milliseconds(10));
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    pid_ = -1;
  }

  // User and system time of the program in clock ticks.
  long cpuTicks() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string field;
    long ticks = 0;
    for (int n = 1; stat >> field && n <= 15; ++n)
      if (n == 14 || n == 15) ticks += std::stol(field);
    return ticks;
  }

  const std::string& received() const { return received_; }
  Clock::time_point started() const { return started_; }

 private:
  process_support::DemoBoard demo_{"zyn-bench"};
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string received_;
  Clock::time_point started_;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_StartToFirstMenu(benchmark::State& state) {
  DemoSession session;
  if (!session.ok()) return state.SkipWithError("no demo board");
  double toHighlight = 0;
  for (auto _ : state) {
    Clock::time_point highlight, complete;
    if (!session.start() || !session.waitFor(kFirstHighlight, 0, highlight) ||
        !session.waitFor(kFirstPromptLine, 0, complete))
      return state.SkipWithError("the main menu did not arrive");
    state.SetIterationTime(seconds(complete - session.started()));
    toHighlight += seconds(highlight - session.started());
    session.stop();
  }
  state.counters["to_first_highlight_ms"] = benchmark::Counter(1000 * toHighlight / state.iterations());
}
BENCHMARK(BM_StartToFirstMenu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_KeyToLightbarMove(benchmark::State& state) {
  DemoSession session;
  Clock::time_point when;
  if (!session.ok() || !session.start() || !session.waitFor(kFirstPromptLine, 0, when))
    return state.SkipWithError("the main menu did not arrive");
  session.settle(std::chrono::milliseconds(200));
  bool down = true;
  size_t moveBytes = 0;
  for (auto _ : state) {
    const size_t from = session.received().size();
    const auto pressed = Clock::now();
    session.type(down ? "\x1b[B" : "\x1b[A");
    if (!session.waitFor(down ? kDownMove : kUpMove, from, when)) return state.SkipWithError("no move");
    state.SetIterationTime(seconds(when - pressed));
    moveBytes = session.received().size() - from;
    down = !down;
  }
  state.counters["bytes_of_the_last_move"] = benchmark::Counter(static_cast<double>(moveBytes));
}
BENCHMARK(BM_KeyToLightbarMove)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// An idle caller on the main menu: logo, random line, flashing items and the prompt scroller
// all running. The figure is the share of one core the program used.
void BM_IdleMainMenu(benchmark::State& state) {
  DemoSession session;
  Clock::time_point when;
  if (!session.ok() || !session.start() || !session.waitFor(kFirstPromptLine, 0, when))
    return state.SkipWithError("the main menu did not arrive");
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  double share = 0;
  for (auto _ : state) {
    const long before = session.cpuTicks();
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(10)) session.settle(std::chrono::milliseconds(50));
    const double wall = seconds(Clock::now() - start);
    share = (session.cpuTicks() - before) / static_cast<double>(ticksPerSecond) / wall;
    state.SetIterationTime(wall);
  }
  state.counters["cpu_percent_of_one_core"] = benchmark::Counter(100 * share);
}
BENCHMARK(BM_IdleMainMenu)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
