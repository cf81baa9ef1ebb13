/*
 * Tests the serial-line send, status and port-opening calls against a fake line, idle and clock
 * that SetUp installs and TearDown removes. Each test drives fossilSendBlock, fossilInit or the
 * read, carrier, DTR and purge calls, then checks what the fakes recorded: the bytes sent, the
 * number of send calls, the idle time slices and an ordered event log. The idle hook writes
 * "slice" into the same log the line writes to, so tests can check the order of sends and slices.
 * The last two tests remove the fake and open a line named by a ZYN_COMn environment variable.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "menu/program.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_idle.h"
#include "platform/fake/fake_line.h"
#include "session/session.h"

namespace {

class Fossil : public ::testing::Test {
 protected:
  // A remote session on port 1 with host files not loaded, so the send path talks to the fake line
  // and the supervision tick stays off unless a test turns it on.
  void SetUp() override {
    platform::setClock(&clock);
    platform::setIdle(&idle);
    platform::useFakeLine(&line);
    session.localMode = false;
    session.comPort = 1;
    host.hostFilesLoaded = false;
    supervision.tickCounter = 0;
    supervision.supervisionEnabled = false;  // the tick only counts here
    line.logSends = true;
    // Each time slice lands in line.events next to the "send ..." entries, which makes their
    // interleaving testable.
    idle.onQuantum = [this] { line.events.push_back("slice"); };
  }
  // The fakes are removed in the reverse order of SetUp before all layers are reset.
  void TearDown() override {
    platform::useFakeLine(nullptr);
    platform::setIdle(nullptr);
    platform::setClock(nullptr);
    resetAllLayers();
  }
  // The cast to int means a string longer than INT_MAX would not reach the send call whole; the
  // tests stay far below that.
  void send(const std::string& text) {
    fossilSendBlock(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
  }

  platform::FakeClock clock;
  platform::FakeIdle idle{clock};
  platform::FakeLine line;
};

// Gives distinct letters cycling A to Z, so a misplaced chunk shows up; text(28) is "ABC...ZAB".
std::string text(int length) {
  std::string s;
  for (int i = 0; i < length; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

}  // namespace

TEST_F(Fossil, TextOf255BytesGoesInOneAttempt) {
  const std::string t = text(255);
  send(t);
  EXPECT_EQ(line.output, t);
  EXPECT_EQ(line.sendCalls, 1);
  EXPECT_EQ(idle.quanta(), 0);  // the first attempt is made at once
}

// The fake takes 10 bytes per call, so 100 bytes need 10 calls, with one time slice before each of
// the 9 retries and none before the first.
TEST_F(Fossil, DriverTakingTenBytesAtATimeGetsATimeSliceBeforeEachRetry) {
  line.acceptPerCall = 10;
  const std::string t = text(100);
  send(t);
  EXPECT_EQ(line.output, t);
  EXPECT_EQ(line.sendCalls, 10);
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) {
    if (i > 0) expected.push_back("slice");
    expected.push_back("send " + t.substr(static_cast<size_t>(i) * 10, 10));
  }
  EXPECT_EQ(line.events, expected);
}

// A line that accepts nothing keeps the sender retrying, which counts the attempts at which the
// supervision tick fires.
TEST_F(Fossil, SupervisionTickOnAttempt25AndEvery24AfterWhileHostFilesAreLoaded) {
  for (bool loaded : {true, false}) {
    SCOPED_TRACE(loaded ? "host files loaded" : "host files not loaded");
    line = platform::FakeLine{};
    line.acceptPerCall = 0;
    supervision.tickCounter = 0;
    host.hostFilesLoaded = loaded;
    // Ticks seen by the time of each time slice; slice q comes just before attempt q + 1.
    std::vector<uint32_t> ticksAtSlice;
    // ticksAtSlice[q-1] is the count seen just after attempt q, so slice 25 already sees the tick
    // from attempt 25 and slice 24 sees none.
    idle.onQuantum = [&] {
      ticksAtSlice.push_back(supervision.tickCounter);
      // After 73 refused attempts the line starts taking bytes again, so the send ends on attempt
      // 74.
      if (ticksAtSlice.size() == 73) line.acceptPerCall = -1;  // attempt 74 gets through
    };
    send("x");
    EXPECT_EQ(line.sendCalls, 74);
    ASSERT_EQ(ticksAtSlice.size(), 73u);
    // Rebuilds the expected count for each slice: for q = 50 the attempts 25 and 49 have passed,
    // giving 2.
    for (size_t q = 1; q <= ticksAtSlice.size(); ++q) {
      uint32_t ticksSoFar = 0;
      for (size_t attempt : {25u, 49u, 73u})
        if (attempt <= q) ++ticksSoFar;
      EXPECT_EQ(ticksAtSlice[q - 1], loaded ? ticksSoFar : 0u) << "slice " << q;
    }
    EXPECT_EQ(supervision.tickCounter, loaded ? 3u : 0u);
    EXPECT_EQ(line.output, "x");
  }
  // Host files are marked not loaded again so the next test starts from the fixture's state.
  host.hostFilesLoaded = false;
}

// Port 2 maps to driver index 1, and a second init on the same port runs the driver init again
// without a second open.
TEST_F(Fossil, ComPort2OpensDriverPort1OnceForTheWholeRun) {
  EXPECT_TRUE(fossilInit(2));
  EXPECT_EQ(fossilPortIndex, 1);
  EXPECT_EQ(platform::fakeLinePortsOpened(), std::vector<int>{2});
  EXPECT_TRUE(fossilInit(2));  // reopened at every menu cycle: the same line, initialised again
  EXPECT_EQ(platform::fakeLinePortsOpened(), std::vector<int>{2});
  EXPECT_EQ(line.initCalls, 2);
  send("hi");
  EXPECT_EQ(line.output, "hi");
  // A failing driver init makes fossilInit report false even though the port is already open.
  line.initSucceeds = false;
  EXPECT_FALSE(fossilInit(2));
}

// Carrier, input and DTR calls reach the fake, and the event log shows init first and then the
// calls in order.
TEST_F(Fossil, StatusReadAndDtrReachTheLine) {
  ASSERT_TRUE(fossilInit(1));
  EXPECT_TRUE(carrierDetected());
  line.carrierOn = false;
  EXPECT_FALSE(carrierDetected());
  EXPECT_FALSE(fossilCharReady());
  line.type("k");
  EXPECT_TRUE(fossilCharReady());
  EXPECT_EQ(fossilReadChar(), 'k');
  fossilSetDtr(false);
  fossilSetDtr(true);
  fossilPurgeInput();
  fossilPurgeOutput();
  EXPECT_EQ(line.events, (std::vector<std::string>{"init", "dtr low", "dtr high", "purge input", "purge output"}));
}

// In local mode every line call is a no-op, so typed input stays pending in the fake and the
// carrier reads as present.
TEST_F(Fossil, LocalModeTouchesNothing) {
  session.localMode = true;
  line.type("typed");
  line.carrierOn = false;
  fossilPurgeInput();
  fossilPurgeOutput();
  send("text");
  fossilSetDtr(false);
  EXPECT_FALSE(fossilCharReady());
  EXPECT_EQ(fossilReadChar(), 0);
  EXPECT_TRUE(carrierDetected());  // a local session never loses its caller
  EXPECT_TRUE(line.events.empty());
  EXPECT_EQ(line.sendCalls, 0);
  EXPECT_EQ(line.pendingInput(), "typed");
}

// Without the fake, fossilInit reads the port from ZYN_COM8; a value after "fd:" that is not a
// descriptor number makes it fail.
TEST_F(Fossil, UnusableValueOfThePortVariableFailsInit) {
  platform::useFakeLine(nullptr);
  setenv("ZYN_COM8", "fd:nonsense", 1);
  EXPECT_FALSE(fossilInit(8));
  unsetenv("ZYN_COM8");
  send("nobody hears this");  // and sending without a line returns
}

// One end of a socket pair becomes the line through "fd:<number>", and the other end reads what
// was sent.
TEST_F(Fossil, RealLineOpenedFromTheEnvironment) {
  platform::useFakeLine(nullptr);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  setenv("ZYN_COM4", ("fd:" + std::to_string(fds[0])).c_str(), 1);
  ASSERT_TRUE(fossilInit(4));
  unsetenv("ZYN_COM4");
  const std::string t = text(255);
  send(t);
  EXPECT_FALSE(fossilCharReady());  // the program looks for keys next: what it sent goes out
  std::string got(300, '\0');
  pollfd p{fds[1], POLLIN, 0};
  // Waits up to 2000 ms for the sent bytes to arrive at the peer.
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  got.resize(static_cast<size_t>(read(fds[1], got.data(), got.size())));
  EXPECT_EQ(got, t);
  EXPECT_TRUE(carrierDetected());
  close(fds[1]);
  // With the peer closed, a send no longer gets through and the carrier check then reports false.
  send("gone");
  EXPECT_FALSE(carrierDetected());
  // The real line is removed before its descriptor is closed, so later tests do not use a stale
  // line.
  platform::setLine(nullptr);
  close(fds[0]);
}
