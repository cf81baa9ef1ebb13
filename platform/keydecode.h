// The sysop terminal's bytes as BIOS keystrokes (character, scan code): arrows, Home, End, PgUp,
// PgDn, Ins, Del and F1-F12 in the encodings terminals send (xterm, VT220 "~", the Linux
// console's "[[A", SS3), with Shift, Ctrl and Alt; Shift-Tab; Alt+key as ESC then the key or
// with the 8th bit; Ctrl keys; UTF-8 characters that code page 437 has. Pure: bytes in, keys out.
#pragma once
#include <cstdint>
#include <string>

#include "platform/keyboard.h"

namespace platform {

// BIOS scan codes of the keys the program asks for by name.
enum : uint8_t {
  kScanEscape = 0x01, kScanBackspace = 0x0E, kScanTab = 0x0F, kScanEnter = 0x1C,
  kScanF1 = 0x3B, kScanF10 = 0x44, kScanHome = 0x47, kScanUp = 0x48, kScanPgUp = 0x49,
  kScanLeft = 0x4B, kScanRight = 0x4D, kScanEnd = 0x4F, kScanDown = 0x50, kScanPgDn = 0x51,
  kScanIns = 0x52, kScanDel = 0x53, kScanShiftF1 = 0x54, kScanCtrlF1 = 0x5E, kScanAltF1 = 0x68,
  kScanAltF10 = 0x71, kScanF11 = 0x85, kScanF12 = 0x86,
};

// The BIOS scan code of the key that types ASCII character c (20h-7Eh) on a US keyboard; 0 when
// none does.
uint8_t scanCodeOf(uint8_t c);
// The keystroke for a character typed on the terminal: Ctrl-A is 1 with the scan code of A,
// DEL (what a terminal's Backspace sends) is Backspace 08h, characters above 7Fh (only typed as
// UTF-8) carry scan code 0 as the BIOS gave them for Alt+keypad entry.
KeyPair keyForCharacter(uint8_t c);
// Alt with the key that types c (either case): character 0 and the BIOS Alt scan code (Alt-H
// 0/23h, Alt-1 0/78h); character 0 and scan 0 when that key has no Alt code.
KeyPair altKey(uint8_t c);

// The bytes a terminal sends for a keystroke (xterm's forms; DEL for Backspace, UTF-8 for code
// page 437 characters), to hand keys on to the next program; empty when no terminal key gives it.
std::string terminalBytesForKey(KeyPair key);

struct DecodedKeys {
  static constexpr int kMax = 8;  // one byte completes at most a few keys (a broken sequence)
  KeyPair keys[kMax];
  int count = 0;
};

class KeyDecoder {
 public:
  // Takes one byte; the keys it completes are added to out. False ("incomplete") while a
  // sequence is unfinished: if no byte follows within a short pause, call timeout().
  bool feed(uint8_t byte, DecodedKeys& out);
  // The pause after an unfinished sequence: what was typed counts as keys (a lone ESC is Escape).
  void timeout(DecodedKeys& out);
  bool incomplete() const { return state_ != 0; }
  void reset() {
    state_ = 0;
    utf8Count_ = 0;
  }

  // Parameters are capped: a key sequence carries a key number and a modifier, and no key
  // number reaches 9999; more is noise that must not overflow anything.
  static constexpr int kMaxParams = 4;
  static constexpr int kMaxParamValue = 9999;

 private:
  void step(uint8_t byte, DecodedKeys& out);
  void act(int action, uint8_t byte, DecodedKeys& out);
  void utf8Byte(uint8_t byte, DecodedKeys& out);
  void restartWith(int from, DecodedKeys& out);  // the collected UTF-8 bytes from `from` on, afresh
  void finishFunctionKey(int key, int modifierParam, DecodedKeys& out);

  uint8_t state_ = 0;
  bool meta_ = false;                 // ESC ESC [ ...: Alt with the key that follows
  int params_[kMaxParams] = {};       // -1: omitted (not the same as 0)
  int paramCount_ = 0;
  uint8_t utf8_[4] = {};
  int utf8Count_ = 0;
};

}  // namespace platform
