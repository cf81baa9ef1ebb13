/*
 * A 16-entry ring of key pairs, filled by keyboardPush and drained by keyboardReadByte, which
 * hands an extended key out as two reads: 0, then its scan code kept in pendingScanCode.
 * keyboardHasKey pumps the main source and then each extra source on every call, so keys usually
 * enter the ring during that poll. keyboardEnded also pumps through keyboardHasKey before asking
 * the sources whether they have ended.
 */
#include "platform/keyboard.h"

namespace platform {
namespace {

KeyPair buffer[kKeyboardSize];
// head indexes the oldest entry; the newest sits at (head + count - 1) % kKeyboardSize.
int head = 0, count = 0;
bool pendingScan = false;
uint8_t pendingScanCode = 0;
KeySource* source = nullptr;
constexpr int kMaxExtraSources = 4;
KeySource* extraSources[kMaxExtraSources] = {};

}  // namespace

void setKeySource(KeySource* s) { source = s; }

// A source already present is not added twice; with all four slots taken the new one is not added.
void addKeySource(KeySource* s) {
  for (KeySource* present : extraSources)
    if (present == s) return;
  for (KeySource*& slot : extraSources)
    if (!slot) {
      slot = s;
      return;
    }
}

void removeKeySource(KeySource* s) {
  for (KeySource*& slot : extraSources)
    if (slot == s) slot = nullptr;
}

bool keyboardEnded() {
  if (keyboardHasKey()) return false;
  if (source && !source->ended()) return false;
  bool any = source != nullptr;
  for (KeySource* extra : extraSources) {
    if (!extra) continue;
    if (!extra->ended()) return false;
    any = true;
  }
  return any;
}

void keyboardReset() {
  head = count = 0;
  pendingScan = false;
}

bool keyboardPush(KeyPair key) {
  if (count == kKeyboardSize) return false;
  // Writes just past the newest entry, wrapping: head 14 with count 3 writes slot 1.
  buffer[(head + count) % kKeyboardSize] = key;
  ++count;
  return true;
}

bool keyboardHasKey() {
  if (pendingScan) return true;
  if (source) source->pump();
  for (KeySource* extra : extraSources)
    if (extra) extra->pump();
  return count > 0;
}

uint8_t keyboardReadByte() {
  if (pendingScan) {
    pendingScan = false;
    return pendingScanCode;
  }
  if (count == 0) return 0;
  KeyPair key = buffer[head];
  head = (head + 1) % kKeyboardSize;
  --count;
  // Character 0 marks an extended key: 0 is returned now and the scan code on the next call.
  if (key.character == 0) {
    pendingScan = true;
    pendingScanCode = key.scanCode;
  }
  return key.character;
}

bool keyboardPendingScan() { return pendingScan; }
int keyboardCount() { return count; }
KeyPair keyboardPeek(int index) { return buffer[(head + index) % kKeyboardSize]; }

}  // namespace platform
