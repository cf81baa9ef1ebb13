/*
 * Exercises the emulated DOS conventional memory, a chain of control blocks that dosMachineBoot
 * builds. The allocate, resize and free calls split and merge those blocks. The file-name parser
 * fills a control block from a command tail. dosExec hands a program to the installed runner and
 * then reclaims what the child owned. Each test starts from a fresh boot, and TearDown clears the
 * program runner so a fake runner never outlives its test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dosmemory.h"
#include "platform/fake/fake_exec.h"

using namespace platform;

namespace {

class DosMemory : public ::testing::Test {
 protected:
  // The environment and command tail are passed to the boot so the environment block's layout has
  // known contents to compare against.
  void SetUp() override {
    DosMachineSetup setup;
    setup.environment = {"COMSPEC=/bin/sh", "TEMP=/tmp"};
    setup.commandTail = " /B19200 /P1 /N2";
    m = dosMachineBoot(setup);
  }
  void TearDown() override { setProgramRunner(nullptr); }
  // The chain's last entry is the trailing free block, which after boot reaches up to
  // kConventionalTop.
  uint16_t lastFree() {
    std::vector<uint16_t> chain = controlBlockChain();
    return chain.back();
  }
  DosMachine m;
};

TEST_F(DosMemory, BootLeavesTheShellLoadedAboveTheHostWithTheRestFree) {
  std::vector<uint16_t> chain = controlBlockChain();
  // Boot leaves six blocks: the first owned by 8, the environment and PSP blocks owned by the
  // shell's PSP, and a final free 'Z' block.
  ASSERT_EQ(chain.size(), 6u);
  EXPECT_EQ(readControlBlock(chain[0]).owner, 8);
  // A block's control header sits one paragraph below the segment it describes. That is why the
  // code uses "- 1" here and "+ size + 1" to step to the next block.
  EXPECT_EQ(readControlBlock(static_cast<uint16_t>(m.environment - 1)).owner, m.psp);
  EXPECT_EQ(readControlBlock(static_cast<uint16_t>(m.psp - 1)).owner, m.psp);
  ControlBlock last = readControlBlock(chain.back());
  EXPECT_EQ(last.signature, 'Z');
  EXPECT_EQ(last.owner, 0);
  // The last block's segment plus its size plus its own header paragraph lands exactly on
  // kConventionalTop, so no memory is left outside the chain.
  EXPECT_EQ(chain.back() + last.size + 1, kConventionalTop);
  EXPECT_EQ(peekWord(m.psp, kPspEnvironment), m.environment);
  EXPECT_EQ(dosCurrentPsp(), m.psp);
  char environment[32];
  copyFromMachine(m.environment, 0, environment, sizeof environment);
  // Each variable ends in a NUL, and an extra NUL ends the list; the comparison runs one byte past
  // that list end.
  EXPECT_EQ(std::memcmp(environment, "COMSPEC=/bin/sh\0TEMP=/tmp\0\0\x01", 29), 0);
  uint16_t segment = 0, offset = 0;
  dosListOfLists(segment, offset);
  // The word just below the list-of-lists address must hold the first control block's segment.
  EXPECT_EQ(peekWord(segment, static_cast<uint16_t>(offset - 2)), m.firstBlock);
}

TEST_F(DosMemory, AllocateSplitsFirstFitAndResizeGrowsIntoFreeBlocksAfter) {
  uint16_t a = 0, b = 0, largest = 0;
  ASSERT_EQ(dosAllocate(0x100, a, largest), 0);
  ASSERT_EQ(dosAllocate(0x80, b, largest), 0);
  // b follows a directly: a's 0x100 paragraphs plus one paragraph for b's header gives 0x101. This
  // shows first fit carves from the start of the free space.
  EXPECT_EQ(b, a + 0x101);
  // Allocations belong to the current PSP, which here is the shell's.
  EXPECT_EQ(readControlBlock(static_cast<uint16_t>(a - 1)).owner, m.psp);
  ASSERT_EQ(dosFree(b), 0);
  // The freed block and the big free one after it are joined when a grow needs them.
  ASSERT_EQ(dosResize(a, 0x300, largest), 0);
  EXPECT_EQ(readControlBlock(static_cast<uint16_t>(a - 1)).size, 0x300);
  // After growing to 0x300 paragraphs, the remainder is split off as a free block right after a's
  // data.
  EXPECT_EQ(readControlBlock(static_cast<uint16_t>(a + 0x300)).owner, 0);
  ASSERT_EQ(dosResize(a, 0x10, largest), 0);
  // Shrinking also leaves a free block right after the 0x10 paragraphs kept.
  EXPECT_EQ(readControlBlock(static_cast<uint16_t>(a + 0x10)).owner, 0);
  // 0xF000 paragraphs is more than conventional memory holds; the failed call still reports the
  // largest free block in largest.
  EXPECT_EQ(dosAllocate(0xF000, b, largest), kDosErrNotEnoughMemory);
  EXPECT_GT(largest, 0x1000);
  EXPECT_EQ(dosResize(m.psp, 0xF000, largest), kDosErrNotEnoughMemory);
  // 0x1234 is not the segment of any block in the chain.
  EXPECT_EQ(dosFree(0x1234), kDosErrInvalidBlock);
}

TEST_F(DosMemory, ParseFileNameFillsTwoControlBlocksFromATail) {
  const char tail[] = "  c:door.bat *.txt rest";
  // Segments 0xB100, 0xB200 and 0xB300 serve as scratch space for the tail and the two parsed
  // control blocks.
  copyToMachine(0xB100, 0, tail, sizeof tail);
  uint8_t result = 0;
  // The returned offset is where parsing stopped, so passing it back parses the next name in the
  // tail.
  uint16_t stop = dosParseFileName(0xB100, 0, 0xB200, 0, result);
  EXPECT_EQ(result, 0);
  char fcb[12];
  copyFromMachine(0xB200, 0, fcb, 12);
  // The first byte is the drive, 3 for "c:". The name follows, padded with spaces to eight
  // characters, and the extension to three.
  EXPECT_EQ(std::string(fcb, 12), std::string("\x03" "DOOR    BAT", 12));
  dosParseFileName(0xB100, stop, 0xB300, 0, result);
  // Result 1 goes with the wildcard name: "*" fills all eight name places with '?', and with no
  // drive letter the drive byte is 0.
  EXPECT_EQ(result, 1);
  copyFromMachine(0xB300, 0, fcb, 12);
  EXPECT_EQ(std::string(fcb, 12), std::string("\x00" "????????TXT", 12));
}

TEST_F(DosMemory, ExecGivesTheProgramACopyOfTheEnvironmentAndFreesItsMemoryAfter) {
  FakeProgramRunner runner;
  setProgramRunner(&runner);
  runner.next.exitCode = 3;
  std::vector<uint16_t> before = controlBlockChain();
  uint16_t lastSizeBefore = readControlBlock(lastFree()).size;
  const char path[] = "C:\\DOORS\\GAME.EXE";
  copyToMachine(0xB000, 0, path, sizeof path);
  // The tail's first byte is its length, 3, and the CR ends it; the runner must receive only "
  // /X".
  const char tail[] = "\x03 /X\r";
  copyToMachine(0xB000, 0x40, tail, 5);
  // The parameter block starts with a zero environment word, and the child still gets a copy of
  // the shell's environment. Offset and segment pairs follow, the first pointing at the tail at
  // 0xB000:0x40.
  uint16_t block[7] = {0, 0x40, 0xB000, 0x60, 0xB000, 0x70, 0xB000};
  copyToMachine(0xB000, 0x80, block, sizeof block);
  uint16_t childOwner = 0;
  // Runs while the child is in place and checks the state from inside: the child's PSP is current
  // and its parent is the shell. It also records the owner of the child's memory block for the
  // check afterwards.
  runner.whileRunning = [&](const ProgramStart& start) {
    childOwner = readControlBlock(static_cast<uint16_t>(start.psp - 1)).owner;
    EXPECT_EQ(dosCurrentPsp(), start.psp);
    EXPECT_EQ(peekWord(start.psp, kPspParent), m.psp);
  };
  ASSERT_EQ(dosExec(0xB000, 0, 0xB000, 0x80), 0);
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(runner.runs[0].program, path);
  EXPECT_EQ(runner.runs[0].tail, " /X");
  EXPECT_EQ(runner.runs[0].environment, std::string("COMSPEC=/bin/sh\0TEMP=/tmp\0\0", 27));
  EXPECT_EQ(childOwner, runner.runs[0].psp);
  EXPECT_EQ(dosReturnCode(), 0x0003);
  EXPECT_EQ(dosCurrentPsp(), m.psp);
  // After the child ends, no block may still belong to its PSP.
  for (uint16_t s : controlBlockChain())
    EXPECT_NE(readControlBlock(s).owner, runner.runs[0].psp) << "block at " << s;
  uint16_t again = 0, largest = 0;
  // Allocating the whole old free size succeeds only if the child's blocks were merged back into
  // the last free block.
  ASSERT_EQ(dosAllocate(lastSizeBefore, again, largest), 0);  // the program's memory is free again
  EXPECT_EQ(controlBlockChain().size(), before.size());
  ASSERT_EQ(dosFree(again), 0);

  // When the runner reports a DOS error, dosExec returns that error.
  runner.next = ProgramEnd{kDosErrFileNotFound, 0, 0, 0};
  EXPECT_EQ(dosExec(0xB000, 0, 0xB000, 0x80), kDosErrFileNotFound);
  setProgramRunner(nullptr);
  // With no runner installed, dosExec also reports file not found.
  EXPECT_EQ(dosExec(0xB000, 0, 0xB000, 0x80), kDosErrFileNotFound);
}

TEST_F(DosMemory, AGarbledChainEndsTheWalk) {
  // The 'M' signature makes the walk read past the chain's real end into memory that holds no
  // block.
  pokeByte(lastFree(), 0, 'M');  // the last block claims a successor that is not there
  // The walk must still stop; 4096 entries is the bound this test accepts.
  EXPECT_LE(controlBlockChain().size(), 4096u);
  uint16_t segment = 0, largest = 0;
  // An allocation on the broken chain must fail rather than hand out memory.
  EXPECT_NE(dosAllocate(0xF000, segment, largest), 0);
}

}  // namespace
