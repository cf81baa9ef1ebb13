// zyn-console: the sysop's end of the sysop socket. Puts this terminal in raw mode, relays the
// shell's screen to it and the typed keys to the shell, and detaches on Ctrl-] (no sysop key
// uses it). The terminal is given back on every way out, and a missing, refused or closed socket
// is reported in plain words on standard error.
#pragma once

namespace platform {

constexpr unsigned char kConsoleDetachKey = 0x1D;  // Ctrl-]

// Runs the console on the socket at path; returns the exit code: 0 after a detach or when the
// shell ended the session, 1 when the socket could not be reached or the shell refused.
int runSysopConsoleClient(const char* path);

}  // namespace platform
