// The DOS memory services, on a simulated machine of 1 MB addressed by segment and offset:
// the interrupt vector table at 0000h, the list of lists, the memory control block chain of
// conventional memory (up to A000h) with the program segment prefixes, environment blocks and
// further blocks of the programs in it, and program execution (function 4Bh) whose program is
// run by the ProgramRunner of platform/exec.h. Pure code: the program and the tests use it alike.
//
// A memory control block is the paragraph just below a block: signature "M" (a block follows)
// or "Z" (last block), the owner's PSP segment (0 free), the size in paragraphs without the
// header, three reserved bytes and eight bytes of name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr uint32_t kMachineBytes = 0x100000;
constexpr uint16_t kConventionalTop = 0xA000;  // first segment above conventional memory

// DOS error codes the memory and execution services give.
enum : int {
  kDosErrInvalidFunction = 0x01,
  kDosErrFileNotFound = 0x02,
  kDosErrPathNotFound = 0x03,
  kDosErrAccessDenied = 0x05,
  kDosErrArenaTrashed = 0x07,
  kDosErrNotEnoughMemory = 0x08,
  kDosErrInvalidBlock = 0x09,
  kDosErrBadFormat = 0x0B,
  kDosErrWriteFault = 0x1D,
  kDosErrGeneralFailure = 0x1F,
};

// ---- The machine's bytes; addresses wrap at 1 MB as on an 8086 ----------------------------
uint8_t* machineBytes();
inline uint32_t linearAddress(uint16_t segment, uint16_t offset) {
  return ((static_cast<uint32_t>(segment) << 4) + offset) & (kMachineBytes - 1);
}
uint8_t peekByte(uint16_t segment, uint16_t offset);
void pokeByte(uint16_t segment, uint16_t offset, uint8_t value);
uint16_t peekWord(uint16_t segment, uint16_t offset);
void pokeWord(uint16_t segment, uint16_t offset, uint16_t value);
void copyFromMachine(uint16_t segment, uint16_t offset, void* destination, uint32_t count);
void copyToMachine(uint16_t segment, uint16_t offset, const void* source, uint32_t count);
// Paragraph-wise copies inside the machine (forwards).
void moveInMachine(uint16_t fromSegment, uint16_t toSegment, uint32_t paragraphs);

struct ControlBlock {
  uint8_t signature = 0;  // 'M' or 'Z'
  uint16_t owner = 0;     // PSP segment, 0 free, 8 DOS itself
  uint16_t size = 0;      // paragraphs, header not counted
};
ControlBlock readControlBlock(uint16_t segment);
void writeControlBlock(uint16_t segment, const ControlBlock& block);  // bytes 5-15 kept

// PSP fields the services use.
enum : uint16_t {
  kPspTopOfMemory = 0x02, kPspParent = 0x16, kPspEnvironment = 0x2C,
  kPspFcb1 = 0x5C, kPspFcb2 = 0x6C, kPspTail = 0x80,
};

// ---- Interrupt 21h services; results are DOS error codes, 0 for success ----------------------
// 48h: first fit from the start of the chain, adjacent free blocks joined on the way; the new
// block belongs to the current PSP. On error 8, largest is the biggest block there is.
int dosAllocate(uint16_t paragraphs, uint16_t& segment, uint16_t& largest);
int dosFree(uint16_t segment);  // 49h
// 4Ah: shrinking splits off a free block; growing joins the free blocks that follow.
int dosResize(uint16_t segment, uint16_t paragraphs, uint16_t& largest);
void dosListOfLists(uint16_t& segment, uint16_t& offset);  // 52h: ES:BX
uint16_t dosCurrentPsp();                                   // 62h
void dosSetCurrentPsp(uint16_t psp);                        // 50h
void dosGetVector(uint8_t number, uint16_t& segment, uint16_t& offset);  // 35h
void dosSetVector(uint8_t number, uint16_t segment, uint16_t offset);    // 25h
// 29h with AL = 01h (leading separators skipped): parses a file name at segment:offset into the
// unopened file control block at fcbSegment:fcbOffset (drive, 8 name and 3 extension bytes).
// Returns the offset where parsing stopped; result is 0, 1 (wildcards) or FFh (bad drive).
uint16_t dosParseFileName(uint16_t segment, uint16_t offset, uint16_t fcbSegment, uint16_t fcbOffset,
                          uint8_t& result);
// 4B00h: load and run the program named by the ASCIIZ path, with the EXEC parameter block at
// blockSegment:blockOffset (environment segment, far pointers to the command tail and the two
// file control blocks). Environment segment 0 gives the program a copy of the current PSP's
// environment. Returns 0 when the program ran (its end for 4Dh), else the DOS error.
int dosExec(uint16_t pathSegment, uint16_t pathOffset, uint16_t blockSegment, uint16_t blockOffset);
// 4Dh: termination type in the high byte (0 normal, 1 Ctrl-C, 2 critical error, 3 resident),
// exit code in the low byte.
uint16_t dosReturnCode();

// ---- Setting the machine up ------------------------------------------------------------------
// The machine as DOS leaves it when the BBS host starts the shell: DOS's own block, the host's
// environment and program, then the shell's environment block and its program block (PSP and
// image, filled with a fixed pattern), and the rest free. The shell's PSP becomes current.
struct DosMachineSetup {
  uint16_t firstBlock = 0x0253;
  uint16_t dosParagraphs = 0x0180;       // DOS's own block (owner 8) at the start of the chain
  uint16_t hostEnvironmentParagraphs = 0x0010;
  uint16_t hostParagraphs = 0x1800;      // the BBS host that runs the shell as a door
  uint16_t environmentParagraphs = 0x0040;
  std::vector<std::string> environment;  // "NAME=value" strings for the shell's environment block
  std::string programPath = "C:\\ZYN\\ZYN-MENU.EXE";
  std::string commandTail;               // the shell's own command line (PSP 80h)
  uint16_t programParagraphs = 0x2000;   // the shell's block, PSP included
};
struct DosMachine {
  uint16_t firstBlock = 0;
  uint16_t hostPsp = 0;
  uint16_t psp = 0;          // the shell's PSP
  uint16_t environment = 0;  // the shell's environment segment
};
DosMachine dosMachineBoot(const DosMachineSetup& setup);
// The blocks of the chain in order, for checks and tests (at most 4096; stops after "Z" or at a
// block that carries neither signature).
std::vector<uint16_t> controlBlockChain();

// The interrupt vector the machine starts with for every interrupt: an IRET in the BIOS.
constexpr uint16_t kBiosIretSegment = 0xF000;
constexpr uint16_t kBiosIretOffset = 0xFF53;

}  // namespace platform
