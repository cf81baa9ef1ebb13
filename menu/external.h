// External programs: the host-style "*" codes of a command line filled with session values, the
// launch through the swapping launcher, and the session handed to the program and restored
// afterwards.
#pragma once
#include <cstdint>

#include "toolbox/pstring.h"

// Fills the "*" codes; group 1 (the caller's values) only while the host files are loaded.
// Each code is replaced once, left to right: a value is never searched for codes again, so a
// first name that reads "*F" stays as it is.
Str expandMetacharacters(const Str& text);
// The command line as runExternalProgram runs it. The values that come from callers (first and
// last name, the file area's text) are put into the environment the program inherits, as
// ZYN_FIRST, ZYN_LAST and ZYN_AREA; when the line goes through a POSIX shell, their codes become
// references to those variables, written for the quotes around each code, so that the shell
// takes every value as one literal word and never as code. A program run directly gets the
// values themselves.
Str expandCommandLine(const Str& text);

// Splits the line into program and tail and runs it swapped out: negative when no swap
// method could be prepared (nothing ran), else the result of ExecSwapped. A program that could
// not start (not found, not executable, a shell's exit code 126 or 127, a swap failure, a path
// over its limit) gets a log line with the reason and a note on the sysop's status line.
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
