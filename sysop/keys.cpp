// The one key reader: keys from the caller's line and the local keyboard, the caller's cursor
// sequences decoded, and local keys passed through the sysop hotkeys.
#include "session/session.h"
#include "sysop/hotkeys.h"
#include "sysop/sysop.h"

// Set by GetKey for every key it returns: true when the key came from the local keyboard, false
// when it came from the caller's line.
bool lastKeyLocal = false;

namespace {

// Final bytes of the caller's ESC "[" cursor sequences.
struct CursorFinal {
  uint8_t byte;
  int key;
};
constexpr CursorFinal kCursorFinals[] = {
    {'A', kKeyUp}, {'B', kKeyDown}, {'C', kKeyRight}, {'D', kKeyLeft}, {'H', kKeyHome}, {'K', kKeyEnd},
};

// Waits once for the whole time and only then looks, so a byte that arrives early is not seen any
// sooner.
bool remoteByteWithin(int32_t hundredths) {
  waitInterruptible(hundredths);
  return remoteKeyReady();
}

// A final byte that is not in the table comes back as itself, so ESC "[" "Z" yields 'Z'.
int decodeCursorFinal(uint8_t b3) {
  for (const CursorFinal& f : kCursorFinals)
    if (f.byte == b3) return f.key;
  return b3;
}

int readCallerKey() {
  uint8_t b = readRemoteKey();
  switch (b) {
    case kKeyDelete:
      return kKeyDel;
    case kKeyNul:
      // A NUL followed by a byte within the wait becomes kKeyExtended plus that byte; a NUL with
      // nothing after it stays a NUL.
      return remoteByteWithin(50) ? kKeyExtended + readRemoteKey() : kKeyNul;
    case kKeyEscape: {
      if (!remoteByteWithin(50)) return kKeyEscape;
      uint8_t b2 = readRemoteKey();
      // An ESC followed by anything but "[" is dropped and the second byte is returned; ESC "["
      // with nothing after it returns '['.
      if (b2 != '[') return b2;
      if (!remoteByteWithin(50)) return '[';
      return decodeCursorFinal(readRemoteKey());
    }
    default:
      return b;
  }
}

}  // namespace

int GetKey() {
  for (;;) {
    if (remoteKeyReady() || localKeyPressed()) break;
    waitInterruptible(100);
  }
  lastKeyLocal = true;
  int key;
  // When both sides have a key ready, the local key is read first.
  if (localKeyPressed()) {
    key = SysopKey();
  } else {
    lastKeyLocal = false;
    key = readCallerKey();
  }
  // Ctrl-O from either side opens who's-online and is used up here.
  if (key == kKeyCtrlO) {
    hook::whosOnline();
    return kKeyNone;
  }
  return key;
}

int SysopKey() {
  supervision.lastActivity = sessionSeconds();
  while (!localKeyPressed()) waitInterruptible(100);
  int key = readLocalKey();
  if (key == kKeyNul) key = kKeyExtended + SysopKey();
  int result = key;
  if (key >= kKeyExtended) {
    // Until the host files are loaded, every extended key is swallowed, and so is the bare
    // kKeyExtended code.
    if (!host.hostFilesLoaded || key == kKeyExtended) {
      result = kKeyNone;
    } else if (const Hotkey* hotkey = findHotkey(key)) {
      hotkey->action(key);
      result = kKeyNone;
    }
  }
  // Stamped again after any hotkey action, so the last activity is the moment the action ended.
  supervision.lastActivity = sessionSeconds();
  return result;
}

int readLocalKeyCode() {
  const uint8_t b = readLocalKey();
  return b == kKeyNul ? kKeyExtended + readLocalKey() : b;
}
