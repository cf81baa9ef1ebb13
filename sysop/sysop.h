// Sysop controls: the one key reader, the hotkey dispatch, the hotkey actions, the sysop chat
// and the user editor.
#pragma once
#include <cstdint>

#include "session/keycodes.h"


extern bool lastKeyLocal;

int GetKey();
int SysopKey();
// One key from the local keyboard alone, without hotkeys or supervision (the sysop's own
// screens): a character, or 256 + scan code for an extended key.
int readLocalKeyCode();

// A sysop hotkey: the key code and what it does. Keys of the table are used up (result 2).
struct Hotkey {
  int code;
  void (*action)(int code);
};
// The whole hotkey table, for the dispatcher and for tests.
const Hotkey* findHotkey(int code);

// The split-screen chat between the sysop (upper window) and the caller (lower window); runs
// until the sysop's ESC or "/QUIT" or the caller's "/STOPTHIS".
void SysopChat();
// Set while the chat runs, so that Alt-Z inside it does nothing.
extern bool sysopChatRunning;
// This layer's program-wide state as at start-up.
void resetSysopLayer();

// The sysop's full-screen editor of the caller's record, on the local screen only. It works on
// the record file that Alt-E writes just before and reads back just after.
void UserEditor();
