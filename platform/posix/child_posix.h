// A program started in a session of its own, so that everything it starts is one process group
// that can be told to end; and that ending: SIGHUP first (the line hung up), SIGTERM five seconds
// later, SIGKILL five seconds after that.
#pragma once
#include <sys/types.h>

#include <cstdint>

#include "platform/exec.h"

namespace platform {

struct ChildProgram {
  pid_t pid = -1;         // the program, leader of its session and its process group
  int startError = 0;     // errno of a program that could not be started
  bool exited = false;    // the program itself has ended (its group may live on)
  int status = 0;         // its wait status
  int endingStage = 0;    // signals sent so far: 1 SIGHUP, 2 SIGTERM, 3 SIGKILL
  int64_t endingSinceMs = 0;
};

// Starts the command with standard input, output and error on stdioFd. With controllingTerminal
// the descriptor (a pseudo-terminal's slave) becomes the session's terminal. Every other
// descriptor is closed and every signal the shell handles is back at its default.
ChildProgram startChild(const HostCommand& command, int stdioFd, bool controllingTerminal);

// Reaps what has ended without waiting: the program (its status kept) and members of its group
// that were left to this process.
void reapChild(ChildProgram& child);
// True while any process of the group is still there.
bool childGroupAlive(const ChildProgram& child);
// Starts the ending (when not started yet) and moves it on as its time comes.
void endChildGroup(ChildProgram& child);
// The ending has sent SIGKILL and a moment has passed: nothing is left to wait for.
bool childEndingOver(const ChildProgram& child);

// The DOS view of how the program ended.
ProgramEnd programEndOf(const ChildProgram& child);
int dosErrorForErrno(int error);

// Makes this process the one that orphans of its programs are given to, so that what a door
// leaves behind can still be reaped and ended.
void adoptOrphanedPrograms();

}  // namespace platform
