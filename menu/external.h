// External programs: the host-style "*" codes of a command line filled with session values, the
// launch through the swapping launcher, and the session handed to the program and restored
// afterwards.
#pragma once
#include <cstdint>

#include "text/pstring.h"

// Fills the "*" codes; group 1 (the caller's values) only while the host files are loaded.
// Each code is replaced once, left to right: a value is never searched for codes again, so a
// first name that reads "*F" stays as it is.
Str expandMetacharacters(const Str& text);
// The command line as runExternalProgram runs it: when it goes through the command
// interpreter, the values that come from callers (first and last name, the file area's text)
// are quoted for it, so that no caller can add a command.
Str expandCommandLine(const Str& text);
// A value quoted for a POSIX shell; a value of only harmless characters stays as it is.
Str quoteForInterpreter(const Str& value);
// True when the line's program is not an .EXE or .COM file (or the line is empty).
bool goesThroughInterpreter(const Str& line);

// Splits the line into program and tail and runs it swapped out: negative when no swap
// method could be prepared (nothing ran), else the result of ExecSwapped.
int16_t launchProgram(const Str& line);
// launchProgram's result when the bare command interpreter was asked for and no sysop is at a
// terminal to take it.
constexpr int16_t kNoSysopSeat = -3;
// Runs the command line with the session handed over, and restores the session.
void runExternalProgram(const Str& line);

// The swap method word launchProgram passes: the configured methods 0015h with bit 7 and
// bit 14 (the environment block stays in memory) added.
constexpr uint16_t kLaunchMethods = 0x4095;

// Start-up: the simulated DOS machine with the shell loaded, the session core's hook and the
// log file name's expansion.
void installExternalPrograms();
