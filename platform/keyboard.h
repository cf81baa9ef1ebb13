// The BIOS keyboard buffer stand-in: 16 (character, scan code) entries. Sysop keys arrive here
// from the sysop terminal (or a test); readLocalKey hands them out as the BIOS did: the
// character, or 0 followed by the scan code for an extended key.
#pragma once
#include <cstdint>

namespace platform {

constexpr int kKeyboardSize = 16;  // entries

struct KeyPair {
  uint8_t character = 0;
  uint8_t scanCode = 0;
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Moves any waiting input into the keyboard buffer (never blocks).
  virtual void pump() = 0;
  // True once no more keys can come from here (the terminal closed, the console detached).
  virtual bool ended() const { return false; }
};

void setKeySource(KeySource* source);  // nullptr: no local keyboard (headless)
// Further sources pumped after that one, each once (a sysop console on a socket types into the
// same buffer as the sysop terminal); at most a few.
void addKeySource(KeySource* source);
void removeKeySource(KeySource* source);

// True when there are key sources and every one has ended, with no key left in the buffer: a
// screen that waits for the sysop's keys alone waits for nothing then.
bool keyboardEnded();

void keyboardReset();
bool keyboardPush(KeyPair key);  // false when the buffer is full (the key is dropped)
bool keyboardHasKey();           // pumps the key source first
// Next byte as the BIOS read function gives it; 0 then the scan code for an extended key.
// Only called when keyboardHasKey() is true or a pending scan code remains.
uint8_t keyboardReadByte();
bool keyboardPendingScan();
int keyboardCount();
KeyPair keyboardPeek(int index);  // 0 = oldest

}  // namespace platform
