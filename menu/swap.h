// The swapping program launcher: moves nearly all of the shell's memory out to expanded memory
// or a hidden temporary file, runs a program from a small resident stub at the PSP, and brings
// the shell back exactly where it was.
#pragma once
#include <cstdint>

#include "toolbox/pstring.h"

// The method word handed to both routines: which media may be used, and whether the
// environment block stays in memory.
using SwapMethods = uint16_t;
constexpr uint16_t kSwapToEms = 0x0001;
constexpr uint16_t kSwapToFile = 0x0004;
constexpr uint16_t kSwapKeepEnvironment = 0x4000;

// Results of ExecSwapped besides the program's own end (high byte: DOS termination type).
constexpr uint16_t kExecLoadFailed = 0x0300;  // + the DOS error code
constexpr uint16_t kExecLayoutFailed = 0x0102;
constexpr uint16_t kExecNotPrepared = 0x0500;
constexpr uint16_t kExecBlockMissing = 0x0501;
constexpr uint16_t kExecWriteFailed = 0x0502;

// Paragraphs that stay resident from the PSP on while the program runs.
constexpr uint16_t kResidentParagraphs = 0x6D;
constexpr int kMaxSwapProgramPath = 81;
constexpr int kMaxSwapTail = 127;

// Chooses and reserves the swap medium: 1 expanded memory, 4 swap file, -1 none, -2 layout
// check failed. swapDirectory: at most 64 characters are used; empty is the current directory.
int16_t PrepareSwap(SwapMethods methods, const Str& swapDirectory);
// Swaps out, runs program with tail (at most kMaxSwapTail characters are used), swaps back in.
// environmentLength 0 and no environment: the program gets a copy of the shell's environment
// (the only form this system uses).
uint16_t ExecSwapped(SwapMethods methods, const Str& program, const Str& tail, uint16_t environmentLength,
                     const uint8_t* environment);

// Where the program image keeps, in paragraphs after the PSP, the resident stub's code (400
// bytes, then the expanded-memory and the file swap-in routines, 162 bytes each) and the data
// area that holds the PSP bytes the stub overwrites.
struct SwapImage {
  uint16_t stubCodeParagraph = 0x0100;
  uint16_t dataParagraph = 0x0140;
};
SwapImage& swapImage();
