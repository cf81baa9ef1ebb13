/*
 * Checks how a fake key source feeds the emulated keyboard buffer. Batches typed into the source
 * reach the buffer when the keyboard is polled. Extended keys read as a 0 byte followed by their
 * scan code. With perQuantum set, one batch moves per idle quantum. Each test resets the keyboard
 * first and detaches the source at the end.
 */
#include "platform/fake/fake_keys.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_idle.h"

namespace platform {
namespace {

TEST(FakeKeysTest, BatchesArriveOnPumpAndExtendedKeysReadAsZeroThenScan) {
  keyboardReset();
  FakeKeySource keys;
  setKeySource(&keys);
  keys.type({FakeKeySource::ext(kScanUp), FakeKeySource::ch('a')});
  // keyboardHasKey polls the source, which moves the typed batch into the buffer.
  ASSERT_TRUE(keyboardHasKey());
  EXPECT_EQ(keyboardReadByte(), 0);
  EXPECT_EQ(keyboardReadByte(), 72);
  EXPECT_EQ(keyboardReadByte(), 'a');
  EXPECT_FALSE(keyboardHasKey());
  setKeySource(nullptr);
}

TEST(FakeKeysTest, OneBatchPerQuantum) {
  keyboardReset();
  FakeClock clock;
  FakeIdle idle(clock);
  FakeKeySource keys;
  keys.perQuantum = true;
  idle.onQuantum = [&] { keys.quantum(); };
  setKeySource(&keys);
  keys.typeText("ok");
  keys.type(FakeKeySource::alt('h'));
  EXPECT_FALSE(keyboardHasKey());
  // Only one batch moves per quantum, so after the first quantum the buffer holds just 'o'.
  idle.waitQuantum();
  ASSERT_TRUE(keyboardHasKey());
  EXPECT_EQ(keyboardCount(), 1);
  EXPECT_EQ(keyboardReadByte(), 'o');
  idle.waitQuantum();
  // The two further quanta bring 'k' and then the Alt key, which reads as 0 followed by its scan
  // code.
  idle.waitQuantum();
  ASSERT_TRUE(keyboardHasKey());
  EXPECT_EQ(keyboardReadByte(), 'k');
  EXPECT_EQ(keyboardReadByte(), 0);
  EXPECT_EQ(keyboardReadByte(), 0x23);
  EXPECT_TRUE(keys.empty());
  setKeySource(nullptr);
}

TEST(FakeKeysTest, AFullBufferLeavesTheRestWaiting) {
  keyboardReset();
  FakeKeySource keys;
  setKeySource(&keys);
  keys.typeText("0123456789abcdefXY");  // 18 keys, room for 16
  // The poll fills the buffer's 16 places and leaves X and Y waiting in the source.
  keyboardHasKey();
  EXPECT_EQ(keyboardCount(), 16);
  EXPECT_FALSE(keys.empty());
  for (int i = 0; i < 16; ++i) keyboardReadByte();
  // Once the buffer has drained, the next poll moves the waiting keys in.
  ASSERT_TRUE(keyboardHasKey());
  EXPECT_EQ(keyboardReadByte(), 'X');
  EXPECT_EQ(keyboardReadByte(), 'Y');
  setKeySource(nullptr);
}

}  // namespace
}  // namespace platform
