/*
 * Checks the probe() accessor in two modes. With setProbe(nullptr), the real probe reports Linux
 * with the major and minor numbers that uname gives, and it hands the tested registers back
 * unchanged. With a FakeProbe installed, it answers as plain DOS and takes scripted answers keyed
 * by interrupt and function, where the latest script wins. The fake also logs calls for counting
 * and can be switched to report Linux.
 */
#include "platform/probe.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdio>

#include "platform/fake/fake_probe.h"

namespace platform {
namespace {

TEST(ProbeTest, RealProbeAnswersLinuxWithTheKernelVersion) {
  setProbe(nullptr);
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  int major = -1, minor = -1;
  // Only the leading major.minor pair of the release string is parsed, and both numbers must be
  // present.
  ASSERT_EQ(std::sscanf(u.release, "%d.%d", &major, &minor), 2);
  uint8_t ma = 0, mi = 0;
  EXPECT_TRUE(probe().isLinux(ma, mi));
  EXPECT_EQ(ma, major);
  EXPECT_EQ(mi, minor);
  ProbeRegisters in{0x160A, 1, 2, 3};
  ProbeRegisters out = probe().int2f(in);
  EXPECT_EQ(out.ax, in.ax);
  EXPECT_EQ(out.bx, in.bx);
  EXPECT_EQ(probe().int15(in).cx, in.cx);
  EXPECT_EQ(probe().int21(in).dx, in.dx);
}

TEST(ProbeTest, FakeAnswersAsPlainDosUntilScripted) {
  FakeProbe fake;
  setProbe(&fake);
  uint8_t ma = 0, mi = 0;
  EXPECT_FALSE(probe().isLinux(ma, mi));
  EXPECT_EQ(probe().int21({0x3001}).ax & 0xFF, 6);     // DOS 6.22, not OS/2's 20
  EXPECT_EQ(probe().int21({0x3000}).ax, 0x1606);
  EXPECT_EQ(probe().int2f({0x160A}).ax, 0x160A);       // no Windows
  EXPECT_EQ(probe().int15({0x1022, 0}).bx, 0);         // no DESQview
  EXPECT_EQ(probe().int21({0x2B01, 0, 0x4445, 0x5351}).ax & 0xFF, 0xFF);  // no TopView

  fake.script(FakeProbe::kInt2F, 0x160A, {0x0000, 0x030A});  // Windows 3.10
  // With the last argument true, the script for 0x3000 also answers the 0x3001 call checked just
  // below.
  fake.script(FakeProbe::kInt21, 0x3000, {0x0A14}, true);    // OS/2 2.10 as DOS 20.10
  EXPECT_EQ(probe().int2f({0x160A}).bx, 0x030A);
  EXPECT_EQ(probe().int21({0x3001}).ax, 0x0A14);
  fake.script(FakeProbe::kInt2F, 0x160A, {0x0000, 0x0400});  // the latest script wins
  EXPECT_EQ(probe().int2f({0x160A}).bx, 0x0400);
  probe().int2f({0x1680});
  probe().int2f({0x1680});
  EXPECT_EQ(fake.countCalls(FakeProbe::kInt2F, 0x1680), 2);
  // The oldest logged call is the first int21 version query, so the isLinux query made before it
  // is not in this log.
  EXPECT_EQ(fake.calls().front().interrupt, FakeProbe::kInt21);

  fake.setLinux(6, 8);
  EXPECT_TRUE(probe().isLinux(ma, mi));
  EXPECT_EQ(ma, 6);
  EXPECT_EQ(mi, 8);
  // Puts the real probe back before the local fake is destroyed, so later tests never reach a
  // dangling fake.
  setProbe(nullptr);
}

}  // namespace
}  // namespace platform
