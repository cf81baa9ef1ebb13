// A caller who never reads: once the line has taken nothing for the stall limit it is dropped
// and counts as carrier lost, so a session stuck sending can still end. A caller who reads,
// however slowly, keeps the line.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/posix/line_backends.h"
#include "platform/posix/line_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Pair {
  Pair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
      ours = fds[0];
      peer = fds[1];
    }
  }
  ~Pair() {
    if (ours >= 0) close(ours);
    if (peer >= 0) close(peer);
  }
  int ours = -1, peer = -1;
};

void readSome(int fd, size_t most) {
  char buffer[4096];
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) > 0) (void)!read(fd, buffer, std::min(most, sizeof buffer));
}

class LineStall : public ::testing::TestWithParam<const char*> {};

TEST_P(LineStall, APeerThatNeverReadsIsDroppedAfterTheLimit) {
  Pair s;
  auto line = platform::makeLine(platform::parseLineSetting(("fd:" + std::to_string(s.ours) + GetParam()).c_str(), 1));
  ASSERT_TRUE(line && line->init());
  dynamic_cast<platform::FdLine&>(*line).setStallLimit(300);
  const std::string block(255, 'x');
  // Fill every buffer on the way: the line refuses more.
  int taken = 1;
  for (int i = 0; i < 100000 && taken > 0; ++i) taken = line->sendBlock(reinterpret_cast<const uint8_t*>(block.data()), 255);
  ASSERT_EQ(taken, 0);
  const auto refused = Clock::now();
  // The sender retries as the FOSSIL stand-in does; the line gives up once the limit has passed.
  while (taken == 0 && Clock::now() - refused < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    taken = line->sendBlock(reinterpret_cast<const uint8_t*>(block.data()), 255);
  }
  const auto waited = Clock::now() - refused;
  EXPECT_EQ(taken, 255) << "taken and dropped, as for any lost caller";
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::seconds(2));
  EXPECT_FALSE(line->carrier());
}

TEST_P(LineStall, APeerThatReadsSlowlyKeepsTheLine) {
  Pair s;
  auto line = platform::makeLine(platform::parseLineSetting(("fd:" + std::to_string(s.ours) + GetParam()).c_str(), 1));
  ASSERT_TRUE(line && line->init());
  dynamic_cast<platform::FdLine&>(*line).setStallLimit(1000);  // ten reads a second: far inside the limit, even on a busy machine
  const std::string block(255, 'x');
  const auto start = Clock::now();
  int refusals = 0;
  while (Clock::now() - start < std::chrono::milliseconds(1500)) {
    if (line->sendBlock(reinterpret_cast<const uint8_t*>(block.data()), 255) == 0) {
      ++refusals;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      readSome(s.peer, 4096);  // a little every tenth of a second (the line writes a screen at once)
    }
  }
  EXPECT_GT(refusals, 0) << "the buffers were full most of the time";
  EXPECT_TRUE(line->carrier());
}

INSTANTIATE_TEST_SUITE_P(RawAndTelnet, LineStall, ::testing::Values("", ":telnet"));

}  // namespace
