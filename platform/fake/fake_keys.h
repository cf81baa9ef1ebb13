// Scripted sysop keys: batches of BIOS keystrokes that reach the keyboard buffer when it is
// pumped, all at once or (perQuantum) one batch per idle quantum, so a test can type while the
// program waits. Install with setKeySource(&keys); with a FakeIdle:
//   idle.onQuantum = [&] { keys.quantum(); };
#pragma once
#include <deque>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "platform/keydecode.h"

namespace platform {

class FakeKeySource : public KeySource {
 public:
  static KeyPair ch(char c) { return keyForCharacter(static_cast<uint8_t>(c)); }
  static KeyPair ext(uint8_t scan) { return KeyPair{0, scan}; }
  static KeyPair alt(char c) { return altKey(static_cast<uint8_t>(c)); }

  void type(std::initializer_list<KeyPair> keys) { batches_.emplace_back(keys); }
  void type(KeyPair key) { batches_.push_back({key}); }
  // Each character its own batch.
  void typeText(std::string_view text) {
    for (char c : text) type(ch(c));
  }

  // Releases the next batch when batches come one per quantum.
  void quantum() {
    if (released_ < batches_.size()) ++released_;
  }

  void pump() override {
    while (!batches_.empty() && (!perQuantum || released_ > 0)) {
      std::vector<KeyPair>& batch = batches_.front();
      while (!batch.empty() && keyboardPush(batch.front())) batch.erase(batch.begin());
      if (!batch.empty()) return;  // the buffer is full: the rest waits, as typed keys would
      batches_.pop_front();
      if (released_ > 0) --released_;
    }
  }

  bool empty() const { return batches_.empty(); }
  bool perQuantum = false;

 private:
  std::deque<std::vector<KeyPair>> batches_;
  size_t released_ = 0;
};

}  // namespace platform
