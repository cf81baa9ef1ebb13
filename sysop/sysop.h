// Sysop controls: the one key reader, the hotkey dispatch, the hotkey actions, the sysop chat
// and the user editor.
#pragma once
#include <cstdint>

// Key codes: 1..255 a character, 0 a lone NUL from the caller, 2 nothing typed (used up),
// 256 + BIOS scan code an extended key.
enum KeyCode : int {
  kKeyNone = 2,
  kKeyHome = 327, kKeyUp = 328, kKeyPgUp = 329, kKeyLeft = 331, kKeyRight = 333,
  kKeyEnd = 335, kKeyDown = 336, kKeyPgDn = 337, kKeyDel = 339,
  kKeyF1 = 315, kKeyF10 = 324, kKeyAltF1 = 360, kKeyAltF10 = 369,
  kKeyAltW = 273, kKeyAltE = 274, kKeyAltR = 275, kKeyAltU = 278, kKeyAltS = 287,
  kKeyAltG = 290, kKeyAltH = 291, kKeyAltJ = 292, kKeyAltL = 294, kKeyAltZ = 300, kKeyAltC = 302,
  kKeyShiftTab = 271,
};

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

// The sysop's full-screen editor of the caller's record, on the local screen only. It works on
// the record file that Alt-E writes just before and reads back just after.
void UserEditor();
