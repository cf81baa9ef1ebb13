/*
 * Keeps the simulated 1 MB machine as one byte array and runs DOS's memory services on it.
 * Allocation, free and resize walk the control block chain, which starts at the segment stored in
 * the word just before the list of lists. Exec builds an environment copy and a PSP block, makes
 * the new PSP current while the ProgramRunner runs, then restores the parent and frees or shrinks
 * the child's blocks. Boot clears the machine and lays out the whole chain, so it must run before
 * any of the other services. The array, the current PSP and the last return code are shared by
 * every function here.
 */
#include "platform/dosmemory.h"

#include <algorithm>
#include <cstring>

#include "platform/exec.h"

namespace platform {
namespace {

// The machine's whole 1 MB; every access masks its address so that it stays inside this array.
uint8_t machine[kMachineBytes];
// Owner given to each block dosAllocate hands out; dosExec switches it to the child while the
// child runs.
uint16_t currentPsp = 0;
// Only dosExec sets this, when a program ran without error; boot resets it to 0.
uint16_t lastReturnCode = 0;

// DOS's data: the list of lists, with the first control block's segment in the word before it.
constexpr uint16_t kDosDataSegment = 0x0070;
// The first block's segment is the word at 0070:0024, two bytes below this offset.
constexpr uint16_t kListOfListsOffset = 0x0026;
// A chain never has more blocks than there are paragraphs; a garbled one must still end.
constexpr int kMaxChainSteps = 0x10000;
// A program needs at least its PSP and one paragraph of image.
constexpr uint16_t kMinimumProgramParagraphs = 0x11;
// Upper bound when reading an environment, used alone when no control block header precedes it.
constexpr uint16_t kMaxEnvironmentBytes = 0x8000;

// The chain walks in this file start from the segment boot stored here.
uint16_t firstBlockSegment() { return peekWord(kDosDataSegment, kListOfListsOffset - 2); }

// Only the signature byte is checked, so any paragraph that starts with 'M' or 'Z' passes.
bool isControlBlock(uint16_t segment) {
  uint8_t s = peekByte(segment, 0);
  return s == 'M' || s == 'Z';
}

// The header paragraph plus the block's size, in 16-bit arithmetic; for example, segment 0253h
// with size 0180h gives 03D4h.
uint16_t nextSegment(uint16_t segment, const ControlBlock& block) {
  return static_cast<uint16_t>(segment + block.size + 1);
}

// A new free block from the paragraph at `segment` on, with the signature the old block had.
void writeFreeBlock(uint16_t segment, uint8_t signature, uint16_t size) {
  // Clearing all 16 bytes also blanks the eight name bytes, so no name from an earlier block
  // stays.
  for (int i = 0; i < 16; ++i) pokeByte(segment, static_cast<uint16_t>(i), 0);
  writeControlBlock(segment, ControlBlock{signature, 0, size});
}

// Joins the free blocks that follow the block at `segment` into it.
void joinFollowingFree(uint16_t segment) {
  ControlBlock block = readControlBlock(segment);
  // Only an 'M' block has a block after it; the loop ends at a foreign paragraph, at an owned
  // block, or at the step limit.
  for (int steps = 0; block.signature == 'M' && steps < kMaxChainSteps; ++steps) {
    uint16_t next = nextSegment(segment, block);
    if (!isControlBlock(next)) return;
    ControlBlock following = readControlBlock(next);
    if (following.owner != 0) return;
    // The follower's header paragraph is absorbed as well: size 10h followed by a free 5h becomes
    // 16h.
    uint32_t joined = static_cast<uint32_t>(block.size) + following.size + 1;
    // A join that would not fit a 16-bit size leaves the block as it is.
    if (joined > 0xFFFF) return;
    block.size = static_cast<uint16_t>(joined);
    // Taking the follower's signature makes the block last when it absorbed the 'Z' block.
    block.signature = following.signature;
    writeControlBlock(segment, block);
  }
}

// Cuts the block at `segment` down to `paragraphs`; the rest becomes a free block after it.
void splitBlock(uint16_t segment, uint16_t paragraphs) {
  ControlBlock block = readControlBlock(segment);
  // Nothing happens when the block is no larger than asked; a block exactly one paragraph larger
  // leaves a free block of size 0.
  if (block.size <= paragraphs) return;
  uint16_t rest = static_cast<uint16_t>(block.size - paragraphs - 1);
  // Splitting 20h into 10h puts a free block of 0Fh at segment+11h, keeping the old 'M' or 'Z'.
  writeFreeBlock(static_cast<uint16_t>(segment + paragraphs + 1), block.signature, rest);
  block.signature = 'M';
  block.size = paragraphs;
  writeControlBlock(segment, block);
}

// Takes a data segment; it is valid only when the paragraph below it is in the chain. Segment 0 is
// refused because its header would wrap to FFFFh.
bool validBlock(uint16_t segment) {
  if (segment == 0) return false;
  uint16_t header = static_cast<uint16_t>(segment - 1);
  for (uint16_t s : controlBlockChain())
    if (s == header) return true;
  return false;
}

// Blocks are only marked free and never joined here; dosAllocate and dosResize join them later.
void freeBlocksOwnedBy(uint16_t psp) {
  for (uint16_t s : controlBlockChain()) {
    ControlBlock block = readControlBlock(s);
    if (block.owner == psp) {
      block.owner = 0;
      writeControlBlock(s, block);
    }
  }
}

// Stops at a zero or after limit bytes; the zero is not part of the result.
std::string readAsciiz(uint16_t segment, uint16_t offset, size_t limit) {
  std::string text;
  for (size_t i = 0; i < limit; ++i) {
    char c = static_cast<char>(peekByte(segment, static_cast<uint16_t>(offset + i)));
    if (c == 0) break;
    text += c;
  }
  return text;
}

// The strings of an environment block up to its empty string, within the block's size.
std::string environmentStrings(uint16_t environment) {
  // Segment 0 stands for an environment with no strings, just its closing zero.
  if (environment == 0) return std::string(1, '\0');
  uint32_t limit = kMaxEnvironmentBytes;
  uint16_t header = static_cast<uint16_t>(environment - 1);
  // With a header below it, reading stops at the block's end; a block of 4 paragraphs allows at
  // most 64 bytes.
  if (isControlBlock(header)) limit = std::min<uint32_t>(limit, readControlBlock(header).size * 16u);
  std::string bytes;
  for (uint32_t i = 0; i < limit; ++i) {
    char c = static_cast<char>(peekByte(environment, static_cast<uint16_t>(i)));
    bytes += c;
    // A zero that is the first byte or follows another zero is the empty string ending the list,
    // and it is kept: "A=1\0\0" returns all 5 bytes.
    if (c == 0 && (bytes.size() == 1 || bytes[bytes.size() - 2] == 0)) return bytes;
  }
  bytes += std::string(2, '\0');  // an unterminated block is ended where it ends
  return bytes;
}

// Resets all 256 bytes, then sets the fields the services read: INT 20h at 0, top of memory,
// parent, environment, blank FCB names and an empty command tail.
void writePsp(uint16_t psp, uint16_t parent, uint16_t environment, uint16_t top) {
  for (int i = 0; i < 0x100; ++i) pokeByte(psp, static_cast<uint16_t>(i), 0);
  pokeByte(psp, 0, 0xCD);  // INT 20h
  pokeByte(psp, 1, 0x20);
  pokeWord(psp, kPspTopOfMemory, top);
  pokeWord(psp, kPspParent, parent);
  pokeWord(psp, kPspEnvironment, environment);
  // Blanks the 11 name and extension bytes after each FCB's drive byte.
  for (int i = 0; i < 11; ++i) {
    pokeByte(psp, static_cast<uint16_t>(kPspFcb1 + 1 + i), ' ');
    pokeByte(psp, static_cast<uint16_t>(kPspFcb2 + 1 + i), ' ');
  }
  pokeByte(psp, kPspTail + 1, '\r');
}

void writeTail(uint16_t psp, const std::string& tail) {
  // At most 126 characters, so the length byte at 80h, the text and the closing CR end by offset
  // FFh inside the PSP.
  size_t n = std::min<size_t>(tail.size(), 126);
  pokeByte(psp, kPspTail, static_cast<uint8_t>(n));
  copyToMachine(psp, kPspTail + 1, tail.data(), static_cast<uint32_t>(n));
  pokeByte(psp, static_cast<uint16_t>(kPspTail + 1 + n), '\r');
}

void setOwner(uint16_t segment, uint16_t owner) {
  // Takes a data segment and changes its header without checking that a header is really there.
  uint16_t header = static_cast<uint16_t>(segment - 1);
  ControlBlock block = readControlBlock(header);
  block.owner = owner;
  writeControlBlock(header, block);
}

// Rounds up to whole paragraphs: 33 bytes need 3.
uint16_t blockOfBytes(size_t bytes) { return static_cast<uint16_t>((bytes + 15) / 16); }

// Writes an environment block: the strings, an empty string, the count 1 and the program path.
size_t fillEnvironment(uint16_t segment, const std::string& strings, const std::string& path) {
  // strings must already end with their empty string; the count word 0001h (01h, 00h), the path
  // and its zero come after, which is the 3 bytes plus the path that dosExec reserves.
  std::string block = strings;
  block += '\x01';
  block += '\0';
  block += path;
  block += '\0';
  copyToMachine(segment, 0, block.data(), static_cast<uint32_t>(block.size()));
  return block.size();
}

}  // namespace

uint8_t* machineBytes() { return machine; }
uint8_t peekByte(uint16_t segment, uint16_t offset) { return machine[linearAddress(segment, offset)]; }
void pokeByte(uint16_t segment, uint16_t offset, uint8_t value) { machine[linearAddress(segment, offset)] = value; }
uint16_t peekWord(uint16_t segment, uint16_t offset) {
  // Low byte first; the second byte's offset wraps to 0 inside the same segment at FFFFh.
  return static_cast<uint16_t>(peekByte(segment, offset) | (peekByte(segment, static_cast<uint16_t>(offset + 1)) << 8));
}
void pokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  pokeByte(segment, offset, static_cast<uint8_t>(value & 0xFF));
  pokeByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}
void copyFromMachine(uint16_t segment, uint16_t offset, void* destination, uint32_t count) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  uint32_t address = linearAddress(segment, offset);
  // Unlike peekWord, a copy wraps at 1 MB and not at the end of its segment.
  for (uint32_t i = 0; i < count; ++i) out[i] = machine[(address + i) & (kMachineBytes - 1)];
}
void copyToMachine(uint16_t segment, uint16_t offset, const void* source, uint32_t count) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint32_t address = linearAddress(segment, offset);
  for (uint32_t i = 0; i < count; ++i) machine[(address + i) & (kMachineBytes - 1)] = in[i];
}
void moveInMachine(uint16_t fromSegment, uint16_t toSegment, uint32_t paragraphs) {
  uint32_t from = linearAddress(fromSegment, 0), to = linearAddress(toSegment, 0);
  // Copies byte by byte from low to high addresses, so a move to a lower segment reads each byte
  // before that byte is overwritten.
  for (uint32_t i = 0; i < paragraphs * 16; ++i)
    machine[(to + i) & (kMachineBytes - 1)] = machine[(from + i) & (kMachineBytes - 1)];
}

ControlBlock readControlBlock(uint16_t segment) {
  // Header layout: signature at byte 0, owner word at 1, size word at 3.
  return ControlBlock{peekByte(segment, 0), peekWord(segment, 1), peekWord(segment, 3)};
}

void writeControlBlock(uint16_t segment, const ControlBlock& block) {
  pokeByte(segment, 0, block.signature);
  pokeWord(segment, 1, block.owner);
  pokeWord(segment, 3, block.size);
}

std::vector<uint16_t> controlBlockChain() {
  std::vector<uint16_t> chain;
  uint16_t segment = firstBlockSegment();
  // Caps the list at 4096 entries and stops at the first paragraph that carries neither signature.
  while (chain.size() < 4096 && isControlBlock(segment)) {
    chain.push_back(segment);
    ControlBlock block = readControlBlock(segment);
    if (block.signature != 'M') break;
    uint16_t next = nextSegment(segment, block);
    if (next <= segment) break;  // a size that wraps past 1 MB ends the chain
    segment = next;
  }
  return chain;
}

// First fit: each free block is first joined with the free blocks after it; the first one large
// enough is split to size and given to the current PSP. largest starts at 0 and keeps the biggest
// free block that was too small.
int dosAllocate(uint16_t paragraphs, uint16_t& segment, uint16_t& largest) {
  largest = 0;
  uint16_t s = firstBlockSegment();
  for (int steps = 0; steps < kMaxChainSteps; ++steps) {
    if (!isControlBlock(s)) return kDosErrArenaTrashed;
    ControlBlock block = readControlBlock(s);
    if (block.owner == 0) {
      // The joins stay in the chain even when the allocation fails.
      joinFollowingFree(s);
      block = readControlBlock(s);
      if (block.size >= paragraphs) {
        splitBlock(s, paragraphs);
        block = readControlBlock(s);
        block.owner = currentPsp;
        writeControlBlock(s, block);
        // Hands back the data segment, one paragraph above the header.
        segment = static_cast<uint16_t>(s + 1);
        return 0;
      }
      largest = std::max(largest, block.size);
    }
    // Reaching the last block means nothing fits; largest then holds the biggest free block.
    if (block.signature == 'Z') return kDosErrNotEnoughMemory;
    uint16_t next = nextSegment(s, block);
    // A block whose next segment wraps past 1 MB counts as a broken chain.
    if (next <= s) return kDosErrArenaTrashed;
    s = next;
  }
  return kDosErrArenaTrashed;
}

// Only the owner is cleared; size, signature and neighbours are left alone, so freeing an already
// free block also returns 0.
int dosFree(uint16_t segment) {
  if (!validBlock(segment)) return kDosErrInvalidBlock;
  uint16_t header = static_cast<uint16_t>(segment - 1);
  ControlBlock block = readControlBlock(header);
  block.owner = 0;
  writeControlBlock(header, block);
  return 0;
}

int dosResize(uint16_t segment, uint16_t paragraphs, uint16_t& largest) {
  if (!validBlock(segment)) return kDosErrInvalidBlock;
  uint16_t header = static_cast<uint16_t>(segment - 1);
  ControlBlock block = readControlBlock(header);
  // Shrinking, or keeping the same size, always succeeds; splitBlock makes no free block when the
  // size does not change.
  if (paragraphs <= block.size) {
    splitBlock(header, paragraphs);
    largest = paragraphs;
    return 0;
  }
  uint16_t original = block.size;
  joinFollowingFree(header);
  block = readControlBlock(header);
  // The joined size is the most this block can grow to, and is what error 8 reports.
  largest = block.size;
  if (block.size >= paragraphs) {
    splitBlock(header, paragraphs);
    return 0;
  }
  splitBlock(header, original);  // what could not be taken stays one free block
  return kDosErrNotEnoughMemory;
}

void dosListOfLists(uint16_t& segment, uint16_t& offset) {
  // Fixed address; the word before it holds the first block's segment.
  segment = kDosDataSegment;
  offset = kListOfListsOffset;
}

uint16_t dosCurrentPsp() { return currentPsp; }
void dosSetCurrentPsp(uint16_t psp) { currentPsp = psp; }

void dosGetVector(uint8_t number, uint16_t& segment, uint16_t& offset) {
  // Four bytes per vector at 0000h, offset then segment; number*4 is at most 3FCh.
  offset = peekWord(0, static_cast<uint16_t>(number * 4));
  segment = peekWord(0, static_cast<uint16_t>(number * 4 + 2));
}

void dosSetVector(uint8_t number, uint16_t segment, uint16_t offset) {
  pokeWord(0, static_cast<uint16_t>(number * 4), offset);
  pokeWord(0, static_cast<uint16_t>(number * 4 + 2), segment);
}

uint16_t dosParseFileName(uint16_t segment, uint16_t offset, uint16_t fcbSegment, uint16_t fcbOffset,
                          uint8_t& result) {
  auto at = [&](uint16_t o) { return static_cast<char>(peekByte(segment, o)); };
  auto isSeparator = [](char c) { return c == ' ' || c == '\t' || std::strchr(":.;,=+", c) != nullptr; };
  auto isTerminator = [](char c) {
    return static_cast<uint8_t>(c) <= ' ' || std::strchr(".\"/\\[]:|<>+=;,", c) != nullptr;
  };
  uint16_t o = offset;
  // Skips at most 256 leading separators and stops at a zero byte.
  for (int guard = 0; guard < 256 && at(o) != 0 && isSeparator(at(o)); ++guard) ++o;
  result = 0;
  uint8_t drive = 0;
  char first = at(o);
  // A letter before a colon is a drive: &DFh upper-cases it, so "c:" gives 3; with no drive the
  // FCB's drive byte stays 0.
  if (at(static_cast<uint16_t>(o + 1)) == ':' && ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) {
    drive = static_cast<uint8_t>((first & 0xDF) - 'A' + 1);
    o = static_cast<uint16_t>(o + 2);
  }
  uint8_t field[11];
  std::memset(field, ' ', sizeof field);
  // One part of the name: up to `width` characters, "*" filling the rest with "?".
  auto parsePart = [&](int start, int width) {
    int n = 0;
    // Any byte at or below a space is a terminator, so a zero byte, a dot or a slash ends the
    // part.
    while (!isTerminator(at(o))) {
      char c = at(o);
      if (c == '*') {
        for (; n < width; ++n) field[start + n] = '?';
        result = 1;
      } else if (n < width) {
        if (c == '?') result = 1;
        // Characters beyond width are consumed but dropped; "readme.txt" fills the field as
        // "README  TXT".
        field[start + n++] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      }
      ++o;
    }
  };
  parsePart(0, 8);
  // An extension is read only after a dot; a name with no dot keeps three blank extension bytes.
  if (at(o) == '.') {
    ++o;
    parsePart(8, 3);
  }
  pokeByte(fcbSegment, fcbOffset, drive);
  copyToMachine(fcbSegment, static_cast<uint16_t>(fcbOffset + 1), field, sizeof field);
  // Offset of the first byte not parsed, which callers can parse again from.
  return o;
}

int dosExec(uint16_t pathSegment, uint16_t pathOffset, uint16_t blockSegment, uint16_t blockOffset) {
  ProgramStart start;
  start.program = readAsciiz(pathSegment, pathOffset, 128);
  // EXEC block: environment word at +0, far pointer to the tail at +2/+4, FCB pointers at +6/+8
  // and +10/+12.
  uint16_t environmentSource = peekWord(blockSegment, blockOffset);
  uint16_t tailOffset = peekWord(blockSegment, static_cast<uint16_t>(blockOffset + 2));
  uint16_t tailSegment = peekWord(blockSegment, static_cast<uint16_t>(blockOffset + 4));
  uint16_t fcb1Offset = peekWord(blockSegment, static_cast<uint16_t>(blockOffset + 6));
  uint16_t fcb1Segment = peekWord(blockSegment, static_cast<uint16_t>(blockOffset + 8));
  uint16_t fcb2Offset = peekWord(blockSegment, static_cast<uint16_t>(blockOffset + 10));
  uint16_t fcb2Segment = peekWord(blockSegment, static_cast<uint16_t>(blockOffset + 12));
  // The length byte is capped at 127 and the text is cut at its CR.
  uint8_t tailLength = std::min<uint8_t>(peekByte(tailSegment, tailOffset), 127);
  start.tail.resize(tailLength);
  copyFromMachine(tailSegment, static_cast<uint16_t>(tailOffset + 1), start.tail.data(), tailLength);
  if (size_t cr = start.tail.find('\r'); cr != std::string::npos) start.tail.resize(cr);
  if (start.program.empty()) return kDosErrFileNotFound;

  uint16_t parent = currentPsp;
  // Environment 0 copies the parent's environment, found in its PSP at 2Ch.
  if (environmentSource == 0) environmentSource = peekWord(parent, kPspEnvironment);
  start.environment = environmentStrings(environmentSource);

  // The environment copy, then the largest block there is for the program itself.
  uint16_t environment = 0, psp = 0, largest = 0;
  // Strings, two count bytes, the path and its closing zero.
  uint16_t environmentSize = blockOfBytes(start.environment.size() + 3 + start.program.size());
  // The environment is allocated before the program block, so first fit places it lower in memory.
  if (int e = dosAllocate(environmentSize, environment, largest)) return e;
  // A request for FFFFh paragraphs fails and leaves the largest free block size in largest; that
  // size is then taken, giving the program all of it. Under 11h paragraphs gives error 8 and
  // releases the environment.
  if (dosAllocate(0xFFFF, psp, largest) == 0 || largest < kMinimumProgramParagraphs ||
      dosAllocate(largest, psp, largest) != 0) {
    dosFree(environment);
    return kDosErrNotEnoughMemory;
  }
  fillEnvironment(environment, start.environment, start.program);
  // Both blocks belonged to the parent after dosAllocate; the child owns them so
  // freeBlocksOwnedBy(psp) releases them.
  setOwner(environment, psp);
  setOwner(psp, psp);
  // Top of memory is the first segment past the program's block.
  writePsp(psp, parent, environment, static_cast<uint16_t>(psp + readControlBlock(static_cast<uint16_t>(psp - 1)).size));
  writeTail(psp, start.tail);
  uint8_t fcb[16];
  // Copies 16 bytes from each caller FCB into the PSP at 5Ch and 6Ch.
  copyFromMachine(fcb1Segment, fcb1Offset, fcb, 16);
  copyToMachine(psp, kPspFcb1, fcb, 16);
  copyFromMachine(fcb2Segment, fcb2Offset, fcb, 16);
  copyToMachine(psp, kPspFcb2, fcb, 16);
  start.psp = psp;
  start.environmentSegment = environment;

  // Blocks the program allocates while running belong to it; the parent becomes current again on
  // every outcome.
  currentPsp = psp;
  ProgramRunner* runner = programRunner();
  // With no runner, the exec fails as file not found and the blocks are released.
  ProgramEnd end = runner ? runner->run(start) : ProgramEnd{kDosErrFileNotFound, 0, 0, 0};
  currentPsp = parent;
  // A failed run frees everything the child owns and leaves the last return code unchanged.
  if (end.dosError != 0) {
    freeBlocksOwnedBy(psp);
    return end.dosError;
  }
  if (end.terminationType == 3) {
    // Staying resident keeps the PSP block at the requested size, at least 6 paragraphs, along
    // with the environment; a larger request does not grow the block when no free space follows
    // it.
    uint16_t keep = std::max<uint16_t>(end.residentParagraphs, 6);
    uint16_t ignored = 0;
    if (validBlock(psp)) dosResize(psp, keep, ignored);
  } else {
    freeBlocksOwnedBy(psp);
  }
  // Type 3 with exit code 0 gives 0300h.
  lastReturnCode = static_cast<uint16_t>(end.terminationType << 8 | end.exitCode);
  return 0;
}

uint16_t dosReturnCode() { return lastReturnCode; }

DosMachine dosMachineBoot(const DosMachineSetup& setup) {
  // Clears all of memory and points every vector at a single IRET byte.
  std::memset(machine, 0, sizeof machine);
  for (int n = 0; n < 256; ++n) dosSetVector(static_cast<uint8_t>(n), kBiosIretSegment, kBiosIretOffset);
  pokeByte(kBiosIretSegment, kBiosIretOffset, 0xCF);  // IRET
  // Stores the first block's segment where every chain walk reads it.
  pokeWord(kDosDataSegment, kListOfListsOffset - 2, setup.firstBlock);
  lastReturnCode = 0;

  DosMachine m;
  m.firstBlock = setup.firstBlock;
  uint16_t s = setup.firstBlock;
  // Writes a block at s and moves s past it; firstBlock 0253h with DOS's 0180h paragraphs returns
  // 0254h and moves s to 03D4h.
  auto place = [&](uint16_t owner, uint16_t size) {
    // The free write blanks the name bytes before the real header goes over them.
    writeFreeBlock(s, 'M', size);
    writeControlBlock(s, ControlBlock{'M', owner, size});
    uint16_t segment = static_cast<uint16_t>(s + 1);
    s = static_cast<uint16_t>(s + size + 1);
    return segment;
  };
  place(8, setup.dosParagraphs);
  // Blocks start unowned; owners are set once the PSP segments are known.
  uint16_t hostEnvironment = place(0, setup.hostEnvironmentParagraphs);
  m.hostPsp = place(0, setup.hostParagraphs);
  m.environment = place(0, setup.environmentParagraphs);
  m.psp = place(0, setup.programParagraphs);
  // The last block runs up to A000h: size A000h - s - 1.
  writeFreeBlock(s, 'Z', static_cast<uint16_t>(kConventionalTop - s - 1));

  setOwner(hostEnvironment, m.hostPsp);
  setOwner(m.hostPsp, m.hostPsp);
  setOwner(m.environment, m.psp);
  setOwner(m.psp, m.psp);
  const char* hostName = "RA";
  // Name bytes sit at 8-15 of the header; the unused ones stay zero.
  copyToMachine(static_cast<uint16_t>(m.hostPsp - 1), 8, hostName, 2);
  const char* shellName = "ZYN-MENU";
  copyToMachine(static_cast<uint16_t>(m.psp - 1), 8, shellName, 8);

  // The host PSP is its own parent.
  writePsp(m.hostPsp, m.hostPsp, hostEnvironment, kConventionalTop);
  fillEnvironment(hostEnvironment, std::string(1, '\0'), "C:\\RA\\RA.EXE");

  std::string strings;
  for (const std::string& variable : setup.environment) {
    size_t room = setup.environmentParagraphs * 16u;
    // Stops at the first variable that would leave no room for it, the closing zero, the count and
    // the path; later variables are dropped even when shorter.
    if (strings.size() + variable.size() + 1 + 4 + setup.programPath.size() + 1 >= room) break;
    strings += variable;
    strings += '\0';
  }
  strings += '\0';
  fillEnvironment(m.environment, strings, setup.programPath);

  // The shell's parent is the host; both PSPs give A000h as top of memory.
  writePsp(m.psp, m.hostPsp, m.environment, kConventionalTop);
  writeTail(m.psp, setup.commandTail);
  // The program image: a fixed pattern, so that any byte that comes back wrong shows.
  uint32_t x = 0x2545F491u;
  // Starts at paragraph 10h, past the 256-byte PSP; shift-and-xor steps from a fixed seed fill the
  // same bytes on every boot.
  for (uint32_t p = 0x10; p < setup.programParagraphs; ++p)
    for (uint16_t i = 0; i < 16; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      pokeByte(static_cast<uint16_t>(m.psp + p), i, static_cast<uint8_t>(x));
    }
  // From here on, allocations belong to the shell.
  currentPsp = m.psp;
  return m;
}

}  // namespace platform
