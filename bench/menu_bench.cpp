// The real zyn-menu on the demo board with a telnet caller over listen: how long from the
// program's start until the caller has the whole main menu, how long from a cursor key until
// the last byte of the lightbar move, and what an idle main menu (all four decorations) costs.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The last thing the start of the main menu sends: the first line of the prompt scroller; the
// highlight of the first item comes before the decorations.
const std::string kFirstHighlight = "\x1b[10;7f\x1b[1;37;44m[F] The file harbour";
const std::string kFirstPromptLine = "the tide is turning";
const std::string kDownMove = "\x1b[11;7f\x1b[1;37;44m[L] The lounge                 ";
const std::string kUpMove = "\x1b[10;7f\x1b[1;37;44m[F] The file harbour           ";

class DemoSession {
 public:
  DemoSession() {
    char pattern[] = "/tmp/zyn-bench-XXXXXX";
    root_ = mkdtemp(pattern);
    board_ = root_ / "board";
    node_ = root_ / "node1";
    const std::string command = std::string(ZYN_FIXTURE_BINARY) + " " + ZYN_SOURCE_DIR + "/demo/board.json " +
                                board_.string() + " >/dev/null 2>&1";
    ok_ = std::system(command.c_str()) == 0;
    fs::create_directories(node_);
  }
  ~DemoSession() {
    stop();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  bool ok() const { return ok_; }

  // Starts the program and connects the caller; the clock runs from the fork.
  bool start() {
    fs::copy_file(board_ / "EXITINFO.BBS", node_ / "EXITINFO.BBS", fs::copy_options::overwrite_existing);
    const int port = freePort();
    received_.clear();
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (chdir(node_.c_str()) != 0) _exit(97);
      setenv("RA", board_.c_str(), 1);
      setenv("ZYN_COM1", ("listen:127.0.0.1:" + std::to_string(port)).c_str(), 1);
      execl(ZYN_MENU_BINARY, ZYN_MENU_BINARY, "/B38400", "/P1", "/N1", static_cast<char*>(nullptr));
      _exit(98);
    }
    for (int attempt = 0; attempt < 2000; ++attempt) {
      fd_ = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
      close(fd_);
      fd_ = -1;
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
  static int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
  }

  fs::path root_, board_, node_;
  bool ok_ = false;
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
