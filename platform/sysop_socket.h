// The sysop console on a Unix socket (ZYN_SYSOP_SOCKET=PATH): a BBS on Linux usually starts the
// door with no terminal, so the sysop attaches here instead, with zyn-console or any raw
// terminal-to-socket tool. The attached sysop sees the local screen (status line included) drawn
// as on the sysop terminal, and what they type is decoded into the keyboard buffer as sysop keys.
// One sysop at a time; without one the shell is headless. A slow or stuck console never holds
// the program up: frames it cannot take are skipped and the changes sent once it drains.
#pragma once
#include <string>

namespace platform {

// Takes a line for the program's log; false when the log cannot be written yet (the host's
// files are not loaded), so that the line is offered again at a later wait.
using SysopSocketLog = bool (*)(const char* text);

// Offers the socket named by ZYN_SYSOP_SOCKET when that is set; true when it is listening.
// When it cannot be offered, sysopSocketProblem() says why and the same line goes to `log`.
// Call it after openSysopTerminal.
bool openSysopSocketFromEnv(SysopSocketLog log = nullptr);
// The same for a given path. The socket is created with mode 0600; it is offered only in a
// directory owned by this user or root and writable by no one else (anyone else could replace
// the socket there), and not on a path that exists and is not a dead socket left by an earlier
// run.
bool openSysopSocket(const char* path, SysopSocketLog log = nullptr);
// Why the socket was not offered; empty when it was (or was never asked for).
const std::string& sysopSocketProblem();

bool sysopSocketListening();
bool sysopSocketAttached();

// Attaches a connected descriptor as a sysop who has just connected (the socket's own accepts
// come here too). When a sysop is attached already the newcomer gets a one-line refusal and is
// closed; false then.
bool attachSysopSocketClient(int fd);
// The refusal line a second sysop reads.
extern const char kSysopSocketBusyText[];

// Takes waiting connections, draws what changed on the attached console and offers a pending
// log line; runs before every wait.
void serviceSysopSocket();
// Draws what changed since the last frame the console took.
void flushSysopSocket();
// The next frame paints everything.
void repaintSysopSocket();
// The attached sysop's connection lent raw to a program on the sysop's seat: the console gets
// its terminal back, and neither frames nor keys pass until the connection is taken back; -1
// when no sysop is attached. Taken back with `gone` when the sysop left meanwhile; otherwise the
// console is taken over again and repainted whole.
int lendSysopSocketConnection();
void takeBackSysopSocketConnection(bool gone);

// Draws the last changes, gives the console's terminal back, closes the connection and removes
// the socket file; runs at process exit by itself.
void closeSysopSocket();

}  // namespace platform
