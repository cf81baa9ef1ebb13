/*
 * These tests drive PrepareSwap and ExecSwapped on a simulated DOS machine: the shell's memory is
 * moved out to expanded memory or a hidden file, a fake runner stands in for the program, and the
 * memory is put back afterwards. SetUp boots the machine in a fresh temporary directory, lays out
 * the shell's blocks, and snapshots memory as a MachineImage. Most tests then compare a new
 * snapshot against that one to show nothing was left changed. Each run must be prepared first; an
 * unprepared run returns kExecNotPrepared. The exit handler throws ProcessEnded, so a test can
 * catch a process end and check its code.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "menu/swap.h"
#include "platform/doshandles.h"
#include "platform/dosmemory.h"
#include "platform/ems.h"
#include "platform/fake/fake_exec.h"
#include "platform/process.h"
#include "support/swap_support.h"

using namespace platform;

namespace {

// Thrown by throwOnExit with the code the process would have ended with, so the test binary keeps
// running.
struct ProcessEnded {
  int code;
};
void throwOnExit(int code) { throw ProcessEnded{code}; }

// Everything a program may not change: the interrupt vectors, each block's header, and every
// byte of each block that is not free.
struct MachineImage {
  // The interrupt vector table: the first 0x400 bytes of machine memory.
  std::vector<uint8_t> vectors;
  // Segment of each control block, in chain order; blocks holds the matching bytes at the same
  // index.
  std::vector<uint16_t> chain;
  std::vector<std::vector<uint8_t>> blocks;
  static MachineImage take() {
    MachineImage image;
    image.vectors.assign(machineBytes(), machineBytes() + 0x400);
    image.chain = controlBlockChain();
    uint16_t psp = dosCurrentPsp();
    for (uint16_t s : image.chain) {
      ControlBlock b = readControlBlock(s);
      std::vector<uint8_t> bytes(16);
      // Only the five header bytes are read (signature at 0, owner at 1–2, size at 3–4), so a free
      // block is compared by its header alone.
      copyFromMachine(s, 0, bytes.data(), 5);
      if (b.owner != 0) {
        // The header paragraph plus the block's paragraphs: size 0x18C gives 0x18D × 16 bytes.
        bytes.resize((b.size + 1u) * 16);
        copyFromMachine(s, 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
        // psp − 1 is the shell's own control block; the +1 skips the header paragraph held at the
        // start of these bytes.
        if (s == psp - 1)  // the launcher's own buffer for the PSP bytes is the shell's business
          std::fill_n(bytes.begin() + (1 + swapImage().dataParagraph) * 16, 1652, 0);
      }
      image.blocks.push_back(bytes);
    }
    return image;
  }
  // Without the free blocks: a program may leave free memory cut into pieces.
  MachineImage allocated() const {
    // Keeps the vectors and only the blocks whose owner bytes are non-zero.
    MachineImage image{vectors, {}, {}};
    for (size_t i = 0; i < chain.size(); ++i)
      if (blocks[i][1] != 0 || blocks[i][2] != 0) {
        image.chain.push_back(chain[i]);
        image.blocks.push_back(blocks[i]);
      }
    return image;
  }
  // Equal only when vectors, chain order, headers and contents all match.
  bool operator==(const MachineImage&) const = default;
};
// Gives gtest a readable failure: each block as segment:signature/owner/size in hex, then one hash
// per block and one for the vectors.
std::ostream& operator<<(std::ostream& out, const MachineImage& image) {
  for (size_t i = 0; i < image.chain.size(); ++i) {
    ControlBlock b{image.blocks[i][0], static_cast<uint16_t>(image.blocks[i][1] | image.blocks[i][2] << 8),
                   static_cast<uint16_t>(image.blocks[i][3] | image.blocks[i][4] << 8)};
    out << std::hex << image.chain[i] << ":" << b.signature << "/" << b.owner << "/" << b.size << " ";
  }
  auto hash = [](const std::vector<uint8_t>& bytes) {
    // Wraps in 32 bits; a differing hash points at the block that changed.
    uint32_t h = 0;
    for (uint8_t c : bytes) h = h * 31 + c;
    return h;
  };
  out << "contents:";
  for (const auto& bytes : image.blocks) out << " " << hash(bytes);
  out << " vectors: " << hash(image.vectors);
  return out;
}

class Swap : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place; directory keeps the resulting path.
    char pattern[] = "/tmp/zyn-swap-XXXXXX";
    directory = mkdtemp(pattern);
    char here[4096];
    oldDirectory = getcwd(here, sizeof here);
    ASSERT_EQ(chdir(directory.c_str()), 0);
    DosMachineSetup setup;
    setup.environment = {"COMSPEC=/bin/sh", "RA=C:\\RA"};
    // The shell's own block; the test that runs without swapping expects this size to stay.
    setup.programParagraphs = 0x2400;
    m = dosMachineBoot(setup);
    emsInstall(EmsDriverSetup{});
    swapImage() = SwapImage{};
    // The shell's further blocks (the host records and a buffer), one block of the host between
    // them and a hole where the shell gave one back.
    uint16_t largest = 0, hole = 0, foreign = 0;
    // First further block of the shell, 0x18C paragraphs; swapped out first, it appears as the
    // first descriptor in the file test.
    allocate(0x18C, 0x11);
    // Made current, the host psp owns the next block, which ends up between the shell's two
    // further blocks.
    dosSetCurrentPsp(m.hostPsp);
    dosAllocate(0x40, foreign, largest);
    dosSetCurrentPsp(m.psp);
    dosAllocate(0x94, hole, largest);
    allocate(0x500, 0x33);
    // Freed after the 0x500 block exists, leaving a hole with an owner of zero that is not in
    // further.
    dosFree(hole);
    setProgramRunner(&runner);
    setExitHandler(throwOnExit);
    setDiskFaultsForTests(DiskFaults{});
    // Taken after the whole layout exists, so every later comparison is against this arrangement.
    before = MachineImage::take();
  }
  void TearDown() override {
    setProgramRunner(nullptr);
    setExitHandler(nullptr);
    setDiskFaultsForTests(DiskFaults{});
    if (chdir(oldDirectory.c_str()) != 0) ADD_FAILURE();
    std::string command = "rm -rf " + directory;
    if (std::system(command.c_str()) != 0) ADD_FAILURE();
  }
  // Fills the block with seed + 7·i truncated to a byte (seed 0x11 gives 0x11, 0x18, 0x1F, …) so
  // each block's contents differ, and records it in further.
  uint16_t allocate(uint16_t paragraphs, uint8_t seed) {
    uint16_t segment = 0, largest = 0;
    EXPECT_EQ(dosAllocate(paragraphs, segment, largest), 0);
    for (uint32_t i = 0; i < paragraphs * 16u; ++i)
      pokeByte(static_cast<uint16_t>(segment + i / 16), static_cast<uint16_t>(i % 16),
               static_cast<uint8_t>(seed + i * 7));
    further.push_back(segment);
    return segment;
  }
  void installEms(const EmsDriverSetup& driver) {
    emsInstall(driver);
    // Retaken so the comparison includes whatever state the driver install left.
    before = MachineImage::take();
  }
  uint16_t ownSize() const { return readControlBlock(static_cast<uint16_t>(m.psp - 1)).size; }
  // (own block − 6Dh) + (size + 2) per further block.
  uint32_t swapParagraphs() const {
    // Each further block costs its size plus two paragraphs: its descriptor and its header, in the
    // order the file test reads them.
    uint32_t total = ownSize() - kResidentParagraphs;
    for (uint16_t s : further) total += readControlBlock(static_cast<uint16_t>(s - 1)).size + 2u;
    return total;
  }
  uint16_t run(const char* program = "C:\\DOORS\\GAME.EXE", const char* tail = " /N2 DATA.DAT") {
    // 0x4095 is the method word used by most tests; 0x0005 and 0x0001 below differ in what they
    // allow.
    return ExecSwapped(0x4095, program, tail, 0, nullptr);
  }

  std::string directory, oldDirectory;
  DosMachine m;
  std::vector<uint16_t> further;
  FakeProgramRunner runner;
  MachineImage before;
};

TEST_F(Swap, WithoutExpandedMemoryAHiddenFileInTheCurrentDirectoryHoldsTheShellAndGoesAfterwards) {
  uint32_t total = swapParagraphs();
  // A return of 4 means the file was chosen; an empty directory means the current one.
  ASSERT_EQ(PrepareSwap(0x4095, ""), 4);
  std::vector<std::string> files = hiddenFilesIn(".");
  ASSERT_EQ(files.size(), 1u);
  struct stat st {};
  ASSERT_EQ(stat(files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(total * 16));  // sized before anything is written

  // The expected start of the swap data: the shell's block above the resident part.
  std::vector<uint8_t> ownBytes((ownSize() - kResidentParagraphs) * 16u);
  copyFromMachine(static_cast<uint16_t>(m.psp + kResidentParagraphs), 0, ownBytes.data(),
                  static_cast<uint32_t>(ownBytes.size()));
  // The PSP bytes the stub overwrites travel in the shell's data.
  copyFromMachine(m.psp, 0x5C, ownBytes.data() + (swapImage().dataParagraph - kResidentParagraphs) * 16, 1652);
  std::vector<uint8_t> firstHeader(16);
  copyFromMachine(static_cast<uint16_t>(further[0] - 1), 0, firstHeader.data(), 16);
  runner.next.exitCode = 9;
  runner.whileRunning = [&](const ProgramStart& start) {
    // The shell is out: its block is down to the stub, its further blocks are free, the
    // environment stayed, and the swap data starts with the shell's block then a descriptor.
    EXPECT_EQ(readControlBlock(static_cast<uint16_t>(m.psp - 1)).size, kResidentParagraphs);
    for (uint16_t s : further) EXPECT_EQ(readControlBlock(static_cast<uint16_t>(s - 1)).owner, 0);
    EXPECT_EQ(readControlBlock(static_cast<uint16_t>(m.environment - 1)).owner, m.psp);
    EXPECT_EQ(peekWord(m.psp, kPspEnvironment), m.environment);
    EXPECT_EQ(start.tail, " /N2 DATA.DAT");
    EXPECT_EQ(start.program, "C:\\DOORS\\GAME.EXE");
    EXPECT_EQ(start.environment, std::string("COMSPEC=/bin/sh\0RA=C:\\RA\0\0", 26));
    uint16_t vectorSegment = 0, vectorOffset = 0;
    dosGetVector(0, vectorSegment, vectorOffset);
    EXPECT_EQ(vectorSegment, m.psp);
    // 0xCF is the IRET opcode: vector 0 points at a bare return inside the shell's PSP segment.
    EXPECT_EQ(peekByte(vectorSegment, vectorOffset), 0xCF);
    std::ifstream in(files[0], std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(data.size(), total * 16);
    EXPECT_TRUE(std::equal(ownBytes.begin(), ownBytes.end(), data.begin()));
    // Past the shell's block, the first descriptor paragraph begins.
    const uint8_t* d = data.data() + ownBytes.size();
    EXPECT_EQ(d[0] | d[1] << 8, further[0] - 1);                // control block
    EXPECT_EQ(d[2] | d[3] << 8, 0x18C);                         // size
    EXPECT_EQ(d[4] | d[5] << 8, 0);                             // copy offset
    EXPECT_EQ(d[6] | d[7] << 8, 0x18D);                         // paragraphs
    EXPECT_EQ(d[8] | d[9] << 8, 1);                             // one more follows
    EXPECT_TRUE(std::equal(firstHeader.begin(), firstHeader.end(), d + 16));  // header included
  };
  // exitCode 9 with no error or end kind gives 0x0009.
  EXPECT_EQ(run(), 0x0009);
  EXPECT_EQ(runner.runs.size(), 1u);
  // The hidden file is deleted after the run.
  EXPECT_TRUE(hiddenFilesIn(".").empty());
  EXPECT_EQ(MachineImage::take(), before);
}

TEST_F(Swap, ExpandedMemoryIsTriedFirstAndGivenBackAfterTheRun) {
  installEms(EmsDriverSetup{true, 0x32, 64, 0xD000, kEmsOk, -1});
  ASSERT_EQ(PrepareSwap(0x4095, directory.c_str()), 1);
  EXPECT_EQ(emsOpenHandles(), 1);
  // One page holds 0x400 paragraphs, so the count is rounded up to whole pages.
  EXPECT_EQ(emsFreePages(), 64 - (swapParagraphs() + 0x3FF) / 0x400);
  EXPECT_TRUE(hiddenFilesIn(".").empty());
  // The third field, 200, becomes the low byte of the result.
  runner.next = ProgramEnd{0, 0, 200, 0};
  EXPECT_EQ(run(), 200);
  EXPECT_EQ(emsOpenHandles(), 0);
  EXPECT_EQ(MachineImage::take(), before);
}

TEST_F(Swap, TheFileIsUsedWhenExpandedMemoryCannotBe) {
  const EmsDriverSetup drivers[] = {
      {true, 0x20, 64, 0xD000, kEmsOk, -1},     // version 2.x
      {true, 0x40, 2, 0xD000, kEmsOk, -1},      // out of pages
      {true, 0x40, 64, 0xD000, 0x80, -1},       // the driver reports a fault
  };
  for (const EmsDriverSetup& driver : drivers) {
    installEms(driver);
    EXPECT_EQ(PrepareSwap(0x4095, ""), 4);
    EXPECT_EQ(emsOpenHandles(), 0);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(MachineImage::take(), before);
  }
  // With only the expanded-memory method allowed and none usable, preparation fails.
  EXPECT_EQ(PrepareSwap(0x0001, ""), -1);  // expanded memory only, and there is none
  EXPECT_EQ(run(), kExecNotPrepared);
  // Three runs, one per driver; the unprepared run started nothing.
  EXPECT_TRUE(runner.runs.size() == 3u);
}

TEST_F(Swap, WithoutTheKeepBitTheEnvironmentIsSwappedFreedAndPutBack) {
  // 0x0005 lacks the keep bit that 0x4095 carries.
  ASSERT_EQ(PrepareSwap(0x0005, ""), 4);
  runner.whileRunning = [&](const ProgramStart& start) {
    // While the program runs the PSP's environment word is cleared and the program gets an empty
    // environment.
    EXPECT_EQ(peekWord(m.psp, kPspEnvironment), 0);
    EXPECT_EQ(start.environment, std::string(1, '\0'));
  };
  EXPECT_EQ(ExecSwapped(0x0005, "GAME.EXE", "", 0, nullptr), 0);
  EXPECT_EQ(peekWord(m.psp, kPspEnvironment), m.environment);
  EXPECT_EQ(MachineImage::take(), before);
}

// The end kind goes in the high byte and the code in the low byte: {0, 2, 11} gives 0x020B; a DOS
// error gives 0x03 high with the error low.
TEST_F(Swap, TheProgramsEndBecomesTheResult) {
  struct Case {
    ProgramEnd end;
    uint16_t result;
  } cases[] = {
      {{0, 0, 0, 0}, 0x0000},
      {{0, 0, 255, 0}, 0x00FF},
      {{0, 1, 2, 0}, 0x0102},                 // Ctrl-C
      {{0, 2, 11, 0}, 0x020B},                // critical-error abort
      {{kDosErrFileNotFound, 0, 0, 0}, 0x0302},  // the program does not exist
      {{kDosErrNotEnoughMemory, 0, 0, 0}, 0x0308},
      {{kDosErrBadFormat, 0, 0, 0}, 0x030B},
  };
  for (const Case& c : cases) {
    runner.next = c.end;
    ASSERT_EQ(PrepareSwap(0x4095, ""), 4);
    EXPECT_EQ(run(), c.result);
    EXPECT_TRUE(hiddenFilesIn(".").empty());
    EXPECT_EQ(MachineImage::take(), before);
  }
}

TEST_F(Swap, AFullDiskFailsThePreparationBeforeAnythingChanges) {
  // Preparation sizes the file before anything is written, so it fails here with no file left and
  // no memory changed.
  setDiskFaultsForTests(DiskFaults{1000, -1});
  EXPECT_EQ(PrepareSwap(0x4095, ""), -1);
  EXPECT_TRUE(hiddenFilesIn(".").empty());
  EXPECT_EQ(run(), kExecNotPrepared);
  EXPECT_TRUE(runner.runs.empty());
  EXPECT_EQ(MachineImage::take(), before);
}

TEST_F(Swap, AWriteFailureDuringSwapOutReleasesTheMediumAndRunsNothing) {
  ASSERT_EQ(PrepareSwap(0x4095, ""), 4);
  // Offset 0x9000 falls in the second 32 KB piece, bytes 0x8000–0xFFFF.
  setDiskFaultsForTests(DiskFaults{-1, 0x9000});  // the second 32 KB piece fails
  EXPECT_EQ(run(), kExecWriteFailed);
  EXPECT_TRUE(runner.runs.empty());
  EXPECT_TRUE(hiddenFilesIn(".").empty());
  EXPECT_EQ(MachineImage::take(), before);

  // The same failure through expanded memory also closes its handle.
  installEms(EmsDriverSetup{true, 0x40, 64, 0xD000, kEmsOk, 3});  // the fourth page cannot be mapped
  ASSERT_EQ(PrepareSwap(0x4095, ""), 1);
  EXPECT_EQ(run(), kExecWriteFailed);
  EXPECT_EQ(emsOpenHandles(), 0);
  EXPECT_TRUE(runner.runs.empty());
  EXPECT_EQ(MachineImage::take(), before);
}

TEST_F(Swap, ABlockGoneFromTheChainReleasesTheMedium) {
  ASSERT_EQ(PrepareSwap(0x4095, ""), 4);
  // The block is freed after preparation, so the run finds the chain no longer matching; no
  // snapshot is compared since the block stays free.
  dosFree(further.back());
  EXPECT_EQ(run(), kExecBlockMissing);
  EXPECT_TRUE(runner.runs.empty());
  EXPECT_TRUE(hiddenFilesIn(".").empty());
}

TEST_F(Swap, TheLayoutCheckRefusesAStubInsideTheResidentPart) {
  // 0x60 lies below the resident paragraphs (6Dh), so the stub would sit inside the part that
  // stays.
  swapImage().stubCodeParagraph = 0x60;
  EXPECT_EQ(PrepareSwap(0x4095, ""), -2);
  EXPECT_EQ(run(), kExecLayoutFailed);
  EXPECT_TRUE(hiddenFilesIn(".").empty());
  EXPECT_TRUE(runner.runs.empty());
}

TEST_F(Swap, AProgramPathLongerThanTheStubHoldsRunsNothing) {
  ASSERT_EQ(PrepareSwap(0x4095, ""), 4);
  std::string path = "C:\\" + std::string(79, 'D');  // 82 characters
  // The path is refused before anything runs, with the DOS-error form of the result.
  EXPECT_EQ(run(path.c_str()), 0x0303);
  EXPECT_TRUE(runner.runs.empty());
  EXPECT_TRUE(hiddenFilesIn(".").empty());
}

TEST_F(Swap, AProgramResidentWhereTheShellLayEndsTheProcessWith255) {
  // It keeps its environment copy, which lies just above the stub: the shell cannot grow back.
  runner.next = ProgramEnd{0, 3, 0, 0x100};
  ASSERT_EQ(PrepareSwap(0x4095, ""), 4);
  try {
    run();
    ADD_FAILURE() << "the shell came back";
  } catch (const ProcessEnded& e) {
    EXPECT_EQ(e.code, 255);
  }
  EXPECT_TRUE(hiddenFilesIn(".").empty());

  // It gives its environment back but stays where the shell's further block lay, beyond a
  // block of the host's: the shell's own block comes back, that block cannot.
  m = dosMachineBoot(DosMachineSetup{});
  further.clear();
  uint16_t hostBlock = 0, largest = 0;
  dosSetCurrentPsp(m.hostPsp);
  dosAllocate(0x10, hostBlock, largest);
  dosSetCurrentPsp(m.psp);
  allocate(0x200, 1);
  // The program gives back the environment the stub made for it.
  runner.whileRunning = [](const ProgramStart& start) { dosFree(start.environmentSegment); };
  emsInstall(EmsDriverSetup{true, 0x40, 64, 0xD000, kEmsOk, -1});
  ASSERT_EQ(PrepareSwap(0x4095, ""), 1);
  try {
    run();
    ADD_FAILURE() << "the shell came back";
  } catch (const ProcessEnded& e) {
    EXPECT_EQ(e.code, 255);
  }
  // The expanded memory handle is closed even though the shell cannot come back.
  EXPECT_EQ(emsOpenHandles(), 0);
}

TEST_F(Swap, ATailIsParsedIntoTheFileControlBlocksTheProgramGets) {
  ASSERT_EQ(PrepareSwap(0x4095, ""), 4);
  std::string fcb1, fcb2;
  runner.whileRunning = [&](const ProgramStart& start) {
    char bytes[12];
    copyFromMachine(start.psp, kPspFcb1, bytes, 12);
    fcb1.assign(bytes, 12);
    copyFromMachine(start.psp, kPspFcb2, bytes, 12);
    fcb2.assign(bytes, 12);
    // The tail " c:save.dat x.* /Q" is 18 characters; its length byte comes first.
    EXPECT_EQ(peekByte(start.psp, kPspTail), 18);
  };
  EXPECT_EQ(run("GAME.EXE", " c:save.dat x.* /Q"), 0);
  // Drive C is 3, the name and extension padded with spaces to 8 and 3.
  EXPECT_EQ(fcb1, std::string("\x03SAVE    DAT", 12));
  // No drive gives 0, the default; the * extension fills with question marks.
  EXPECT_EQ(fcb2, std::string("\x00X       ???", 12));
}

}  // namespace

namespace {

TEST_F(Swap, BlocksTheProgramLeftFreeAreCutAndJoinedToReCreateTheShellsBlocksInPlace) {
  ASSERT_EQ(PrepareSwap(0x4095, ""), 4);
  int blocks = 0;
  runner.whileRunning = [&](const ProgramStart& start) {
    // The program keeps little of its own block and fills the rest of memory with small
    // blocks; DOS frees them one by one at its end, each with its own header.
    uint16_t segment = 0, largest = 0;
    // Shrinks the program's block to 0x20 paragraphs so the rest of memory is free for the small
    // blocks.
    dosResize(start.psp, 0x20, largest);
    while (dosAllocate(0x0C0, segment, largest) == 0) ++blocks;
  };
  EXPECT_EQ(run(), 0);
  EXPECT_GT(blocks, 40);
  // Only owned blocks are compared, since free memory may be left in several pieces.
  EXPECT_EQ(MachineImage::take().allocated(), before.allocated());
}

}  // namespace

namespace {

TEST_F(Swap, AMethodWordOfZeroRunsTheProgramWithoutSwapping) {
  runner.next.exitCode = 4;
  runner.whileRunning = [&](const ProgramStart&) {
    EXPECT_EQ(readControlBlock(static_cast<uint16_t>(m.psp - 1)).size, 0x2400);  // the shell stays
  };
  EXPECT_EQ(ExecSwapped(0, "GAME.EXE", "/X", 0, nullptr), 4);
  EXPECT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(MachineImage::take().allocated(), before.allocated());  // its copy cut a free hole
}

}  // namespace
