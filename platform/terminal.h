// The sysop terminal: when standard input and output are a terminal and the caller is not on
// them, the local screen is drawn there and the sysop's keys are read from it into the keyboard
// buffer. Its own state (raw mode, colours, cursor, screen) is put back on every way out.
#pragma once

namespace platform {

// Opens the sysop terminal when stdin and stdout are terminals and callerOnStdio is false;
// true when it is open. From then on the local screen is drawn before every wait and at exit,
// a resized window is repainted whole, and typed keys reach the keyboard buffer.
bool openSysopTerminal(bool callerOnStdio);
bool sysopTerminalActive();
// A sysop is still at the terminal: it is open and its input has not ended.
bool sysopTerminalReadable();
// Draws what changed on the local screen since the last flush.
void flushSysopTerminal();
// The next flush paints everything.
void repaintSysopTerminal();
// Gives the terminal back in its normal mode while an external program owns it, and takes it
// over again afterwards (repainted from the local screen).
void suspendSysopTerminal();
void resumeSysopTerminal();
// Draws the last changes and restores the terminal; runs at process exit by itself.
void closeSysopTerminal();

// Keys still in the keyboard buffer are handed to the next program on the sysop terminal where
// the OS lets a program type into its terminal, and the buffer is emptied; returns how many keys
// had to be dropped (all of them without a sysop terminal). Later calls return the same count;
// the sysop terminal stops reading keys from then on. Runs at exit when nobody called it before.
int handOverPendingKeys();

}  // namespace platform
