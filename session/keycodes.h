// Key codes, as every reader of keys hands them on: 1..255 a character, 256 + BIOS scan code an
// extended key, 2 nothing typed (the key was used up by a hotkey), 0 a lone NUL from the caller.
// Every comparison of a key goes through these names; the scan codes are platform's.
#pragma once
#include "platform/keydecode.h"

constexpr int kKeyExtended = 256;  // added to a BIOS scan code: an extended key

enum KeyCode : int {
  // Characters.
  kKeyNul = 0, kKeyCtrlA = 1, kKeyNone = 2, kKeyBackspace = 8, kKeyTab = 9, kKeyLineFeed = 10,
  kKeyEnter = 13, kKeyCtrlO = 15, kKeyCtrlW = 23, kKeyEscape = 27, kKeySpace = 32, kKeyDelete = 127,
  // Extended keys: 256 + scan code.
  kKeyShiftTab = kKeyExtended + 0x0F,
  kKeyAltW = kKeyExtended + 0x11, kKeyAltE = kKeyExtended + 0x12, kKeyAltR = kKeyExtended + 0x13,
  kKeyAltU = kKeyExtended + 0x16, kKeyAltS = kKeyExtended + 0x1F, kKeyAltG = kKeyExtended + 0x22,
  kKeyAltH = kKeyExtended + 0x23, kKeyAltJ = kKeyExtended + 0x24, kKeyAltL = kKeyExtended + 0x26,
  kKeyAltZ = kKeyExtended + 0x2C, kKeyAltC = kKeyExtended + 0x2E,
  kKeyF1 = kKeyExtended + platform::kScanF1, kKeyF10 = kKeyExtended + platform::kScanF10,
  kKeyHome = kKeyExtended + platform::kScanHome, kKeyUp = kKeyExtended + platform::kScanUp,
  kKeyPgUp = kKeyExtended + platform::kScanPgUp, kKeyLeft = kKeyExtended + platform::kScanLeft,
  kKeyRight = kKeyExtended + platform::kScanRight, kKeyEnd = kKeyExtended + platform::kScanEnd,
  kKeyDown = kKeyExtended + platform::kScanDown, kKeyPgDn = kKeyExtended + platform::kScanPgDn,
  kKeyDel = kKeyExtended + platform::kScanDel,
  kKeyAltF1 = kKeyExtended + platform::kScanAltF1, kKeyAltF10 = kKeyExtended + platform::kScanAltF10,
};
// The scan code of an extended key.
constexpr uint8_t scanOf(int key) { return static_cast<uint8_t>(key - kKeyExtended); }

static_assert(kKeyF1 == 315 && kKeyAltF10 == 369 && kKeyUp == 328 && kKeyShiftTab == 271 &&
              kKeyAltW == 273 && kKeyAltC == 302 && kKeyDel == 339);
