// The swapping launcher. The shell keeps its swap state in its own data; ExecSwapped copies it
// into the resident stub, and from the moment the shell is swapped out until it is back, the
// stub's routines (runResidentStub and what it calls) read nothing but the stub's bytes at the
// PSP: the shell's memory is not there.
#include "menu/swap.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/dosmemory.h"
#include "platform/doshandles.h"
#include "platform/ems.h"
#include "platform/files.h"
#include "platform/process.h"

using namespace platform;

namespace {

enum : int16_t { kMethodEms = 1, kMethodFile = 4, kMethodNone = -1, kMethodLayout = -2 };

constexpr uint16_t kEmsPageParagraphs = 0x400;
constexpr uint16_t kFilePieceParagraphs = 0x800;
constexpr int kSwapFileNameMax = 80;
constexpr int kSwapDirectoryMax = 64;

// The resident stub, by offset from the PSP (6Dh paragraphs). The PSP's first 92 bytes stay.
constexpr uint16_t kStubStart = 0x5C;
constexpr uint16_t kShellStackPointer = 0x5C;  // 4 bytes
constexpr uint16_t kStubFcb1 = 0x60;  // 16 bytes
constexpr uint16_t kStubFcb2 = 0x70;  // 16 bytes
constexpr uint16_t kPspTailField = 0x80;  // the PSP's own command tail, emptied: 0, CR
constexpr uint16_t kExecBlock = 0x82;  // 14 bytes
constexpr uint16_t kStubStackPointer = 0x90;  // 2 bytes
constexpr uint16_t kSavedDivideVector = 0x92;  // 4 bytes
constexpr uint16_t kProgramPath = 0x96;  // 82 bytes, ASCIIZ
constexpr uint16_t kCommandTail = 0xE8;  // length, up to 127 characters, CR: 129 bytes
constexpr uint16_t kStubStackTop = 0x268;
constexpr uint16_t kSwapStateArea = 0x268;  // 100 bytes
constexpr uint16_t kCurrentDescriptor = 0x2CC;  // 16 bytes
constexpr uint16_t kWorkingSpace = 0x2DC;  // 16 bytes: the shell block's recorded size first
constexpr uint16_t kExecResult = 0x2EC;  // AX, then the carry flag
constexpr uint16_t kRecreateAddress = 0x2F0;  // 2 bytes and a spare byte
constexpr uint16_t kStubCode = 0x2F3;  // 400 bytes
constexpr uint16_t kSwapInRoutine = 0x483;  // 162 bytes
constexpr uint16_t kStubFree = 0x525;  // 420 bytes free
constexpr uint16_t kStubCodeBytes = 400;
constexpr uint16_t kSwapInBytes = 162;
constexpr uint16_t kSavedPspBytes = kResidentParagraphs * 16 - kStubStart;  // 1652
constexpr uint16_t kDivideHandler = kStubCode + kStubCodeBytes - 1;        // an IRET
static_assert(kStubFree + 420 <= kResidentParagraphs * 16);
static_assert(kSavedPspBytes == 1652);

// The swap state's 100 bytes in the stub.
constexpr uint16_t kStateMethod = 0;
constexpr uint16_t kStateFrame = 2;
constexpr uint16_t kStateHandle = 4;
constexpr uint16_t kStateOwnBlock = 6;
constexpr uint16_t kStateFirstBlock = 8;
constexpr uint16_t kStateEnvironmentBlock = 10;
constexpr uint16_t kStateKeptBlock = 12;
constexpr uint16_t kStateFurtherCount = 14;
constexpr uint16_t kStateTotal = 16;
constexpr uint16_t kStateFileName = 18;  // 81 bytes, ASCIIZ
static_assert(kStateFileName + kSwapFileNameMax + 1 <= 100);

struct SwapState {
  int16_t method = kMethodNone;
  uint16_t frameSegment = 0;
  uint16_t handle = 0;
  char fileName[kSwapFileNameMax + 1] = {};
  uint16_t ownBlock = 0, firstBlock = 0, environmentBlock = 0, keptBlock = 0;
  uint16_t furtherCount = 0;
  uint16_t totalParagraphs = 0;
  uint16_t ownSize = 0;
};

// BlockDescriptor, 16 bytes little-endian.
struct BlockDescriptor {
  uint8_t bytes[16] = {};
  uint16_t word(int offset) const { return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8); }
  void setWord(int offset, uint16_t v) {
    bytes[offset] = static_cast<uint8_t>(v);
    bytes[offset + 1] = static_cast<uint8_t>(v >> 8);
  }
  uint16_t segment() const { return word(0); }
  uint16_t size() const { return word(2); }
  uint16_t copyOffset() const { return word(4); }
  uint16_t paragraphs() const { return word(6); }
  uint16_t remaining() const { return word(8); }
};

SwapState state;
// The descriptor buffer of the shell's data; bytes 10-15 go out as they are found here.
BlockDescriptor descriptorBuffer;
SwapImage image;

uint16_t shellPsp() { return dosCurrentPsp(); }

uint16_t stubCodeSegment(uint16_t psp) { return static_cast<uint16_t>(psp + image.stubCodeParagraph); }

// The stub's code must lie above the part of the shell that stays resident, and the image's
// parts must lie inside the shell's block.
bool layoutFits() {
  uint16_t psp = shellPsp();
  if (psp == 0) return false;
  uint16_t ownSize = readControlBlock(static_cast<uint16_t>(psp - 1)).size;
  uint32_t codeEnd = image.stubCodeParagraph * 16u + kStubCodeBytes + 2u * kSwapInBytes;
  uint32_t dataEnd = image.dataParagraph * 16u + kSavedPspBytes;
  return image.stubCodeParagraph > kResidentParagraphs && image.dataParagraph > kResidentParagraphs &&
         codeEnd <= ownSize * 16u && dataEnd <= ownSize * 16u;
}

// A further block: owned by the shell, neither its own block nor the one kept out of the swap.
bool isFurther(uint16_t segment, const ControlBlock& block, uint16_t psp, uint16_t own, uint16_t kept) {
  return block.owner == psp && segment != own && segment != kept;
}

// The next further block after `after` (0: from the start of the chain); 0 when the chain ends.
uint16_t nextFurther(uint16_t first, uint16_t after, uint16_t psp, uint16_t own, uint16_t kept) {
  uint16_t segment = first;
  bool passed = after == 0;
  for (int steps = 0; steps < 0x10000; ++steps) {
    ControlBlock block = readControlBlock(segment);
    if (block.signature != 'M' && block.signature != 'Z') return 0;
    if (passed && isFurther(segment, block, psp, own, kept)) return segment;
    if (segment == after) passed = true;
    if (block.signature != 'M') return 0;
    uint16_t next = static_cast<uint16_t>(segment + block.size + 1);
    if (next <= segment) return 0;
    segment = next;
  }
  return 0;
}

void survey(SwapMethods methods) {
  uint16_t psp = shellPsp();
  state.ownBlock = static_cast<uint16_t>(psp - 1);
  state.ownSize = readControlBlock(state.ownBlock).size;
  uint16_t environment = peekWord(psp, kPspEnvironment);
  state.environmentBlock = environment ? static_cast<uint16_t>(environment - 1) : 0;
  state.keptBlock = (methods & kSwapKeepEnvironment) ? state.environmentBlock : 0;
  uint16_t listSegment = 0, listOffset = 0;
  dosListOfLists(listSegment, listOffset);
  uint16_t first = peekWord(listSegment, static_cast<uint16_t>(listOffset - 2));
  state.firstBlock = peekByte(first, 0) == 'M' ? first : state.ownBlock;
  state.furtherCount = 0;
  uint32_t total = state.ownSize - kResidentParagraphs;
  for (uint16_t s = nextFurther(state.firstBlock, 0, psp, state.ownBlock, state.keptBlock); s != 0;
       s = nextFurther(state.firstBlock, s, psp, state.ownBlock, state.keptBlock)) {
    ++state.furtherCount;
    total += readControlBlock(s).size + 2u;
  }
  state.totalParagraphs = static_cast<uint16_t>(std::min<uint32_t>(total, 0xFFFF));
}

bool emsDriverPresent() {
  uint16_t segment = 0, offset = 0;
  dosGetVector(0x67, segment, offset);
  char name[8];
  copyFromMachine(segment, 0x0A, name, 8);
  return std::memcmp(name, "EMMXXXX0", 8) == 0;
}

bool reserveEms() {
  if (!emsDriverPresent() || emsGetStatus() != kEmsOk) return false;
  uint8_t version = 0;
  if (emsGetVersion(version) != kEmsOk || version < 0x30) return false;
  if (emsGetPageFrame(state.frameSegment) != kEmsOk) return false;
  uint32_t pages = (state.totalParagraphs + uint32_t{kEmsPageParagraphs} - 1) / kEmsPageParagraphs;
  return emsAllocatePages(static_cast<uint16_t>(pages), state.handle) == kEmsOk;
}

// The file gets its whole length before anything is written: a disk without room fails here.
bool reserveFile(const Str& swapDirectory) {
  // The current directory by its full name: a program that changes directory must not keep the
  // shell from finding its swap file again.
  std::string directory(swapDirectory.copy(1, kSwapDirectoryMax).view());
  if (directory.empty()) directory = currentDirectory();
  if (directory.size() > kSwapDirectoryMax) directory.clear();
  std::string name;
  int handle = -1;
  if (dosCreateUnique(directory, 0x02, name, handle) != 0) return false;
  if (name.size() > kSwapFileNameMax) {
    dosCloseHandle(handle);
    dosDeleteFile(name);
    return false;
  }
  std::memset(state.fileName, 0, sizeof state.fileName);
  std::memcpy(state.fileName, name.data(), name.size());
  state.handle = static_cast<uint16_t>(handle);
  uint32_t last = state.totalParagraphs * 16u - 1, position = 0;
  uint16_t written = 0;
  uint8_t zero = 0;
  bool sized = dosSeekHandle(handle, 0, static_cast<int32_t>(last), position) == 0 && position == last &&
               dosWriteHandle(handle, &zero, 1, written) == 0 && written == 1 &&
               dosSeekHandle(handle, 0, 0, position) == 0;
  if (sized) return true;
  dosCloseHandle(handle);
  dosDeleteFile(name);
  return false;
}

// ---- Swap media: the same data, in 16 KB expanded-memory pages or 32 KB file pieces ----------

class SwapMedium {
 public:
  virtual ~SwapMedium() = default;
  virtual bool writeParagraphs(uint16_t segment, uint32_t paragraphs) = 0;
  virtual bool writeDescriptor(const BlockDescriptor& d) = 0;
  virtual bool readParagraphs(uint16_t segment, uint32_t paragraphs) = 0;
  virtual bool readDescriptor(BlockDescriptor& d) = 0;
  virtual bool finishWriting() = 0;
  virtual bool startReading() = 0;
  virtual void finishReading() = 0;
  virtual void release() = 0;
};

class EmsMedium : public SwapMedium {
 public:
  EmsMedium(uint16_t handle, uint16_t frame) : handle_(handle), frame_(frame) {}
  bool writeParagraphs(uint16_t segment, uint32_t paragraphs) override {
    return transfer(segment, paragraphs, true);
  }
  bool writeDescriptor(const BlockDescriptor& d) override {
    if (!mapCurrent()) return false;
    copyToMachine(frameAt(), 0, d.bytes, 16);
    ++position_;
    return true;
  }
  bool readParagraphs(uint16_t segment, uint32_t paragraphs) override {
    return transfer(segment, paragraphs, false);
  }
  bool readDescriptor(BlockDescriptor& d) override {
    if (!mapCurrent()) return false;
    copyFromMachine(frameAt(), 0, d.bytes, 16);
    ++position_;
    return true;
  }
  bool finishWriting() override { return emsMapPage(0, kEmsUnmap, handle_) == kEmsOk; }
  bool startReading() override {
    position_ = 0;
    mapped_ = -1;
    return true;
  }
  void finishReading() override { emsDeallocatePages(handle_); }
  void release() override { emsDeallocatePages(handle_); }

 private:
  uint16_t frameAt() const { return static_cast<uint16_t>(frame_ + position_ % kEmsPageParagraphs); }
  // Logical pages go into physical page 0 one after the other.
  bool mapCurrent() {
    int32_t page = static_cast<int32_t>(position_ / kEmsPageParagraphs);
    if (page == mapped_) return true;
    if (emsMapPage(0, static_cast<uint16_t>(page), handle_) != kEmsOk) return false;
    mapped_ = page;
    return true;
  }
  bool transfer(uint16_t segment, uint32_t paragraphs, bool out) {
    while (paragraphs > 0) {
      if (!mapCurrent()) return false;
      uint32_t n = std::min<uint32_t>(paragraphs, kEmsPageParagraphs - position_ % kEmsPageParagraphs);
      if (out) moveInMachine(segment, frameAt(), n);
      else moveInMachine(frameAt(), segment, n);
      segment = static_cast<uint16_t>(segment + n);
      paragraphs -= n;
      position_ += n;
    }
    return true;
  }
  uint16_t handle_, frame_;
  uint32_t position_ = 0;
  int32_t mapped_ = -1;
};

class FileMedium : public SwapMedium {
 public:
  FileMedium(int handle, const char* name) : handle_(handle), name_(name) {}
  bool writeParagraphs(uint16_t segment, uint32_t paragraphs) override {
    while (paragraphs > 0) {
      uint32_t n = std::min<uint32_t>(paragraphs, kFilePieceParagraphs);
      piece_.resize(n * 16);
      copyFromMachine(segment, 0, piece_.data(), n * 16);
      if (!write(piece_.data(), static_cast<uint16_t>(n * 16))) return false;
      segment = static_cast<uint16_t>(segment + n);
      paragraphs -= n;
    }
    return true;
  }
  bool writeDescriptor(const BlockDescriptor& d) override { return write(d.bytes, 16); }
  bool readParagraphs(uint16_t segment, uint32_t paragraphs) override {
    while (paragraphs > 0) {
      uint32_t n = std::min<uint32_t>(paragraphs, kFilePieceParagraphs);
      piece_.resize(n * 16);
      if (!read(piece_.data(), static_cast<uint16_t>(n * 16))) return false;
      copyToMachine(segment, 0, piece_.data(), n * 16);
      segment = static_cast<uint16_t>(segment + n);
      paragraphs -= n;
    }
    return true;
  }
  bool readDescriptor(BlockDescriptor& d) override { return read(d.bytes, 16); }
  bool finishWriting() override {
    int closed = dosCloseHandle(handle_);
    handle_ = -1;
    return closed == 0;
  }
  bool startReading() override { return dosOpenHandle(name_, 0, handle_) == 0; }
  void finishReading() override { release(); }
  void release() override {
    if (handle_ >= 0) dosCloseHandle(handle_);
    handle_ = -1;
    dosDeleteFile(name_);
  }

 private:
  bool write(const void* bytes, uint16_t count) {
    uint16_t done = 0;
    return dosWriteHandle(handle_, bytes, count, done) == 0 && done == count;
  }
  bool read(void* bytes, uint16_t count) {
    uint16_t done = 0;
    return dosReadHandle(handle_, bytes, count, done) == 0 && done == count;
  }
  int handle_;
  std::string name_;
  std::vector<uint8_t> piece_;
};

void releaseMedium(SwapMedium& medium) {
  medium.release();
  state.method = kMethodNone;
}

// The reserved medium of the shell's swap state, for a release before any swap-out.
void releaseReserved() {
  if (state.method == kMethodEms) emsDeallocatePages(state.handle);
  if (state.method == kMethodFile) {
    dosCloseHandle(state.handle);
    dosDeleteFile(state.fileName);
  }
  state.method = kMethodNone;
}

// ---- The resident stub ---------------------------------------------------------------------

struct ResidentStub {
  uint16_t psp;
  uint16_t word(uint16_t offset) const { return peekWord(psp, offset); }
  uint16_t stateWord(uint16_t offset) const { return peekWord(psp, static_cast<uint16_t>(kSwapStateArea + offset)); }
  std::string fileName() const {
    std::string name;
    for (uint16_t i = 0; i < kSwapFileNameMax; ++i) {
      char c = static_cast<char>(peekByte(psp, static_cast<uint16_t>(kSwapStateArea + kStateFileName + i)));
      if (c == 0) break;
      name += c;
    }
    return name;
  }
  BlockDescriptor descriptor() const {
    BlockDescriptor d;
    copyFromMachine(psp, kCurrentDescriptor, d.bytes, 16);
    return d;
  }
};

void writeStubState(uint16_t psp) {
  auto put = [&](uint16_t offset, uint16_t v) { pokeWord(psp, static_cast<uint16_t>(kSwapStateArea + offset), v); };
  for (uint16_t i = 0; i < 100; ++i) pokeByte(psp, static_cast<uint16_t>(kSwapStateArea + i), 0);
  put(kStateMethod, static_cast<uint16_t>(state.method));
  put(kStateFrame, state.frameSegment);
  put(kStateHandle, state.handle);
  put(kStateOwnBlock, state.ownBlock);
  put(kStateFirstBlock, state.firstBlock);
  put(kStateEnvironmentBlock, state.environmentBlock);
  put(kStateKeptBlock, state.keptBlock);
  put(kStateFurtherCount, state.furtherCount);
  put(kStateTotal, state.totalParagraphs);
  copyToMachine(psp, static_cast<uint16_t>(kSwapStateArea + kStateFileName), state.fileName, kSwapFileNameMax + 1);
  pokeWord(psp, kWorkingSpace, state.ownSize);
}

// The command tail, the two file control blocks parsed from it, the program path and the EXEC
// parameter block, all in the stub.
void writeExecArguments(uint16_t psp, const Str& program, const Str& tail) {
  for (uint16_t o = kStubFcb1; o < kStubStackTop; ++o) pokeByte(psp, o, 0);
  int tailLength = std::min(tail.length(), kMaxSwapTail);
  pokeByte(psp, kCommandTail, static_cast<uint8_t>(tailLength));
  copyToMachine(psp, kCommandTail + 1, tail.data(), static_cast<uint32_t>(tailLength));
  pokeByte(psp, static_cast<uint16_t>(kCommandTail + 1 + tailLength), '\r');
  pokeByte(psp, kPspTailField, 0);
  pokeByte(psp, kPspTailField + 1, '\r');
  uint8_t parseResult = 0;
  uint16_t stop = dosParseFileName(psp, kCommandTail + 1, psp, kStubFcb1, parseResult);
  dosParseFileName(psp, stop, psp, kStubFcb2, parseResult);
  copyToMachine(psp, kProgramPath, program.data(), static_cast<uint32_t>(program.length()));
  pokeWord(psp, kExecBlock, 0);  // environment 0: a copy of the shell's
  pokeWord(psp, kExecBlock + 2, kCommandTail);
  pokeWord(psp, kExecBlock + 4, psp);
  pokeWord(psp, kExecBlock + 6, kStubFcb1);
  pokeWord(psp, kExecBlock + 8, psp);
  pokeWord(psp, kExecBlock + 10, kStubFcb2);
  pokeWord(psp, kExecBlock + 12, psp);
}

void buildStub(uint16_t psp, const Str& program, const Str& tail) {
  uint16_t code = stubCodeSegment(psp);
  uint8_t bytes[kStubCodeBytes];
  copyFromMachine(code, 0, bytes, kStubCodeBytes);
  copyToMachine(psp, kStubCode, bytes, kStubCodeBytes);
  pokeByte(psp, kDivideHandler, 0xCF);  // the divide-error handler only returns
  uint16_t routine = static_cast<uint16_t>(kStubCodeBytes + (state.method == kMethodFile ? kSwapInBytes : 0));
  copyFromMachine(code, routine, bytes, kSwapInBytes);
  copyToMachine(psp, kSwapInRoutine, bytes, kSwapInBytes);
  writeStubState(psp);
  copyToMachine(psp, kCurrentDescriptor, descriptorBuffer.bytes, 16);
  writeExecArguments(psp, program, tail);
  pokeWord(psp, kRecreateAddress, kStubCode);
}

// Re-creates a block of `size` paragraphs whose control block lay at `target`, walking the chain
// from `start`: the target must be the start of a free block or lie inside one, which is then
// cut there; a free block too small is joined with the free blocks after it (never past the
// last block); any surplus becomes a free block after it.
bool recreateBlock(uint16_t start, uint16_t target, uint16_t size) {
  uint16_t segment = start;
  for (int steps = 0;; ++steps) {
    if (steps >= 0x10000 || segment > target) return false;
    ControlBlock block = readControlBlock(segment);
    if (block.signature != 'M' && block.signature != 'Z') return false;
    uint32_t next = uint32_t{segment} + block.size + 1;
    if (segment == target) {
      if (block.owner != 0) return false;
      break;
    }
    if (target < next) {
      if (block.owner != 0) return false;
      ControlBlock cut{block.signature, 0, static_cast<uint16_t>(next - target - 1)};
      for (uint16_t i = 0; i < 16; ++i) pokeByte(target, i, 0);
      writeControlBlock(target, cut);
      block.signature = 'M';
      block.size = static_cast<uint16_t>(target - segment - 1);
      writeControlBlock(segment, block);
      break;
    }
    if (block.signature != 'M' || next > 0xFFFF) return false;
    segment = static_cast<uint16_t>(next);
  }
  ControlBlock block = readControlBlock(target);
  while (block.size < size) {
    if (block.signature != 'M') return false;
    uint32_t nextSegment = uint32_t{target} + block.size + 1;
    if (nextSegment > 0xFFFF) return false;
    ControlBlock following = readControlBlock(static_cast<uint16_t>(nextSegment));
    if ((following.signature != 'M' && following.signature != 'Z') || following.owner != 0) return false;
    uint32_t joined = uint32_t{block.size} + following.size + 1;
    if (joined > 0xFFFF) return false;
    block.size = static_cast<uint16_t>(joined);
    block.signature = following.signature;
    writeControlBlock(target, block);
  }
  if (block.size > size) {
    uint16_t surplus = static_cast<uint16_t>(target + size + 1);
    for (uint16_t i = 0; i < 16; ++i) pokeByte(surplus, i, 0);
    writeControlBlock(surplus, ControlBlock{block.signature, 0, static_cast<uint16_t>(block.size - size - 1)});
    writeControlBlock(target, ControlBlock{'M', 0, size});
  }
  return true;
}

// After the program: a shell that cannot come back ends the process with exit code 255. The
// medium is released first, also when the shell's block cannot grow: nothing could read it.
[[noreturn]] void cannotReturn(SwapMedium& medium) {
  medium.release();
  processExit(255);
}

std::unique_ptr<SwapMedium> stubMedium(const ResidentStub& stub) {
  if (static_cast<int16_t>(stub.stateWord(kStateMethod)) == kMethodEms)
    return std::make_unique<EmsMedium>(stub.stateWord(kStateHandle), stub.stateWord(kStateFrame));
  return std::make_unique<FileMedium>(-1, stub.fileName().c_str());
}

// The program named in the stub, with the stub's EXEC block; AX and the carry flag go to the
// stub's result words.
void execFromStub(uint16_t psp) {
  int error = dosExec(psp, kProgramPath, psp, kExecBlock);
  pokeWord(psp, kExecResult, static_cast<uint16_t>(error));
  pokeWord(psp, kExecResult + 2, error != 0 ? 1 : 0);
}

// Steps run from the stub: free the shell's memory, run the program, take the memory back and
// swap the shell in.
void runResidentStub(uint16_t psp) {
  ResidentStub stub{psp};
  uint16_t ownBlock = stub.stateWord(kStateOwnBlock);
  uint16_t firstBlock = stub.stateWord(kStateFirstBlock);
  uint16_t keptBlock = stub.stateWord(kStateKeptBlock);
  uint16_t environmentBlock = stub.stateWord(kStateEnvironmentBlock);
  uint16_t ownSize = stub.word(kWorkingSpace);
  uint16_t ignored = 0;
  dosResize(psp, kResidentParagraphs, ignored);
  for (uint16_t s = nextFurther(firstBlock, 0, psp, ownBlock, keptBlock); s != 0;
       s = nextFurther(firstBlock, s, psp, ownBlock, keptBlock)) {
    dosFree(static_cast<uint16_t>(s + 1));
    if (s == environmentBlock) pokeWord(psp, kPspEnvironment, 0);
  }
  execFromStub(psp);

  std::unique_ptr<SwapMedium> medium = stubMedium(stub);
  if (dosResize(psp, ownSize, ignored) != 0) cannotReturn(*medium);
  if (!medium->startReading() ||
      !medium->readParagraphs(static_cast<uint16_t>(psp + kResidentParagraphs), ownSize - kResidentParagraphs))
    cannotReturn(*medium);
  uint16_t remaining = stub.stateWord(kStateFurtherCount);
  uint16_t walkFrom = firstBlock;
  while (remaining > 0) {
    BlockDescriptor d;
    if (!medium->readDescriptor(d) || d.remaining() >= remaining) cannotReturn(*medium);
    copyToMachine(psp, kCurrentDescriptor, d.bytes, 16);
    if (!recreateBlock(walkFrom, d.segment(), d.size()) ||
        !medium->readParagraphs(static_cast<uint16_t>(d.segment() + d.copyOffset() / 16), d.paragraphs()))
      cannotReturn(*medium);
    if (d.segment() == environmentBlock) pokeWord(psp, kPspEnvironment, static_cast<uint16_t>(d.segment() + 1));
    walkFrom = d.segment();
    remaining = d.remaining();
  }
  medium->finishReading();
}

// Swap-out: the shell's block from paragraph 6Dh, then each further block behind its descriptor.
uint16_t swapOut(SwapMedium& medium, uint16_t psp) {
  uint16_t current = static_cast<uint16_t>(psp + kResidentParagraphs);
  uint32_t paragraphs = state.ownSize - kResidentParagraphs;
  uint16_t further = state.furtherCount;
  uint16_t found = 0;
  bool firstDescriptor = true;
  for (;;) {
    BlockDescriptor d = descriptorBuffer;
    if (further > 0) {
      found = nextFurther(state.firstBlock, found, psp, state.ownBlock, state.keptBlock);
      if (found == 0) {
        releaseMedium(medium);
        return kExecBlockMissing;
      }
      uint16_t size = readControlBlock(found).size;
      d.setWord(0, found);
      d.setWord(2, size);
      d.setWord(4, 0);
      d.setWord(6, static_cast<uint16_t>(size + 1));
      d.setWord(8, static_cast<uint16_t>(further - 1));
      if (firstDescriptor) descriptorBuffer = d;
      firstDescriptor = false;
    }
    if (!medium.writeParagraphs(current, paragraphs) || (further > 0 && !medium.writeDescriptor(d))) {
      releaseMedium(medium);
      return kExecWriteFailed;
    }
    if (further == 0) break;
    current = d.segment();
    paragraphs = d.paragraphs();
    --further;
  }
  if (!medium.finishWriting()) {
    releaseMedium(medium);
    return kExecWriteFailed;
  }
  return 0;
}

// The PSP bytes the stub overwrites, kept in the shell's data (which is swapped with the rest).
void moveSavedBytes(uint16_t psp, bool save) {
  uint16_t data = static_cast<uint16_t>(psp + image.dataParagraph);
  std::vector<uint8_t> bytes(kSavedPspBytes);
  if (save) {
    copyFromMachine(psp, kStubStart, bytes.data(), kSavedPspBytes);
    copyToMachine(data, 0, bytes.data(), kSavedPspBytes);
  } else {
    copyFromMachine(data, 0, bytes.data(), kSavedPspBytes);
    copyToMachine(psp, kStubStart, bytes.data(), kSavedPspBytes);
  }
}

// What the stub leaves behind when it hands back: the divide-error vector and the PSP bytes.
void restoreShell(uint16_t psp) {
  dosSetVector(0, peekWord(psp, kSavedDivideVector + 2), peekWord(psp, kSavedDivideVector));
  moveSavedBytes(psp, false);
}

}  // namespace

SwapImage& swapImage() { return image; }

int16_t PrepareSwap(SwapMethods methods, const Str& swapDirectory) {
  releaseReserved();
  if (!layoutFits()) {
    state.method = kMethodLayout;
    return kMethodLayout;
  }
  survey(methods);
  state.method = kMethodNone;
  if ((methods & kSwapToEms) && reserveEms()) state.method = kMethodEms;
  else if ((methods & kSwapToFile) && reserveFile(swapDirectory)) state.method = kMethodFile;
  return state.method;
}

uint16_t ExecSwapped(SwapMethods methods, const Str& program, const Str& tail, uint16_t environmentLength,
                     const uint8_t* environment) {
  (void)environmentLength;  // only the copy of the shell's environment is passed in this system
  (void)environment;
  if (!layoutFits()) return kExecLayoutFailed;
  bool swapping = static_cast<int16_t>(methods) > 0;
  if (swapping && state.method != kMethodEms && state.method != kMethodFile) return kExecNotPrepared;
  if (program.length() > kMaxSwapProgramPath) {
    // A path cut short would name another program.
    releaseReserved();
    return static_cast<uint16_t>(kExecLoadFailed + kDosErrPathNotFound);
  }
  uint16_t psp = shellPsp();
  moveSavedBytes(psp, true);

  if (swapping) {
    std::unique_ptr<SwapMedium> medium;
    if (state.method == kMethodEms) medium = std::make_unique<EmsMedium>(state.handle, state.frameSegment);
    else medium = std::make_unique<FileMedium>(state.handle, state.fileName);
    if (uint16_t failed = swapOut(*medium, psp)) {
      moveSavedBytes(psp, false);
      return failed;
    }
  }
  buildStub(psp, program, tail);
  pokeWord(psp, kShellStackPointer, 0xFFFE);  // the shell's SS:SP
  pokeWord(psp, kShellStackPointer + 2, static_cast<uint16_t>(psp + state.ownSize - 0x100));
  pokeWord(psp, kStubStackPointer, kStubStackTop);
  uint16_t vectorSegment = 0, vectorOffset = 0;
  dosGetVector(0, vectorSegment, vectorOffset);
  pokeWord(psp, kSavedDivideVector, vectorOffset);
  pokeWord(psp, kSavedDivideVector + 2, vectorSegment);
  dosSetVector(0, psp, kDivideHandler);

  if (swapping) {
    state.method = kMethodNone;  // the stub owns the medium now and releases it
    runResidentStub(psp);
  } else {
    execFromStub(psp);
  }
  uint16_t ax = peekWord(psp, kExecResult);
  bool carry = peekWord(psp, kExecResult + 2) != 0;
  restoreShell(psp);
  if (carry) return static_cast<uint16_t>(kExecLoadFailed | (ax & 0xFF));
  return dosReturnCode();
}
