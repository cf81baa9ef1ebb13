// The sysop's keystrokes for scenario tests: one keystroke (or one batch) reaches the keyboard
// buffer per idle quantum, as typed keys would, and a test may look at the screen each time the
// program waits. Also records what the sysop layer hands to the upper layers' hooks.
#pragma once
#include <algorithm>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/fake/fake_idle.h"
#include "platform/fake/fake_keys.h"
#include "platform/fake/fake_line.h"
#include "platform/keydecode.h"
#include "session/session.h"

// Thrown when the program still waits for keys after the script has run out.
struct ScriptRanOut {};

class SysopScript : public platform::KeySource {
 public:
  using Key = platform::KeyPair;
  static Key ext(uint8_t scan) { return platform::FakeKeySource::ext(scan); }
  static Key ch(char c) { return platform::FakeKeySource::ch(c); }
  static Key alt(char c) { return platform::FakeKeySource::alt(c); }
  static Key altF(int n) { return ext(static_cast<uint8_t>(platform::kScanAltF1 + n - 1)); }
  static Key enter() { return Key{13, platform::kScanEnter}; }
  static Key esc() { return Key{27, platform::kScanEscape}; }
  static Key tab() { return Key{9, platform::kScanTab}; }
  static Key shiftTab() { return ext(platform::kScanTab); }
  static Key backspace() { return Key{8, platform::kScanBackspace}; }
  static Key up() { return ext(platform::kScanUp); }
  static Key down() { return ext(platform::kScanDown); }
  static Key left() { return ext(platform::kScanLeft); }
  static Key right() { return ext(platform::kScanRight); }
  static Key home() { return ext(platform::kScanHome); }
  static Key end() { return ext(platform::kScanEnd); }
  static Key del() { return ext(platform::kScanDel); }
  static Key pgUp() { return ext(platform::kScanPgUp); }
  static Key pgDn() { return ext(platform::kScanPgDn); }
  static Key f(int n) { return ext(static_cast<uint8_t>(platform::kScanF1 + n - 1)); }

  void install(platform::FakeIdle& idle) {
    platform::setKeySource(this);
    idle.onQuantum = [this] { quantum(); };
  }
  ~SysopScript() override { platform::setKeySource(nullptr); }

  SysopScript& press(Key key) {
    steps_.push_back(Step{{key}, nullptr, 0});
    return *this;
  }
  SysopScript& press(std::initializer_list<Key> keys) {
    for (Key k : keys) press(k);
    return *this;
  }
  // Several keys at once, as a held-down key or a fast typist fills the buffer.
  SysopScript& burst(const std::vector<Key>& keys) {
    steps_.push_back(Step{keys, nullptr, 0});
    return *this;
  }
  SysopScript& type(std::string_view text) {
    for (char c : text) press(ch(c));
    return *this;
  }
  SysopScript& times(int n, Key key) {
    for (int i = 0; i < n; ++i) press(key);
    return *this;
  }
  // Runs `fn` once every key before it has been read, before any key after it is let through.
  SysopScript& look(std::function<void()> fn) {
    steps_.push_back(Step{{}, std::move(fn), 0});
    return *this;
  }
  // Nothing happens for `quanta` idle quanta (a pause in the typing).
  SysopScript& pause(int quanta) {
    Step step;
    step.pause = quanta;
    steps_.push_back(step);
    return *this;
  }
  // The caller types `bytes` once every key before has been read; keys after them wait until
  // the program has read them all.
  SysopScript& caller(platform::FakeLine& line, std::string bytes) {
    line_ = &line;
    return look([&line, bytes] { line.type(bytes); });
  }
  bool done() const { return steps_.empty(); }
  long waits() const { return waits_; }
  // The sysop's terminal hangs up once every step has been played.
  SysopScript& hangUpAtTheEnd() {
    hangsUp_ = true;
    return *this;
  }
  bool ended() const override { return hangsUp_ && done(); }
  // Also runs at every quantum.
  std::function<void()> atWait;

  void pump() override {
    if (line_ && !line_->pendingInput().empty()) return;
    while (released_ > 0 && !steps_.empty() && !steps_.front().look && steps_.front().pause == 0) {
      std::vector<Key>& keys = steps_.front().keys;
      while (!keys.empty() && platform::keyboardPush(keys.front())) keys.erase(keys.begin());
      if (!keys.empty()) return;  // the buffer is full: the rest waits
      steps_.pop_front();
      --released_;
    }
  }

 private:
  bool hangsUp_ = false;
  struct Step {
    std::vector<Key> keys;
    std::function<void()> look;
    int pause = 0;
  };
  void quantum() {
    ++waits_;
    // A program still waiting long after the last scripted key would wait for ever.
    if (steps_.empty() && ++idleAfterScript_ > kIdleLimit) {
      idleAfterScript_ = 0;
      throw ScriptRanOut{};
    }
    if (!steps_.empty()) idleAfterScript_ = 0;
    if (atWait) atWait();
    while (!steps_.empty() && steps_.front().look && platform::keyboardCount() == 0 &&
           !platform::keyboardPendingScan() && (!line_ || line_->pendingInput().empty())) {
      std::function<void()> fn = std::move(steps_.front().look);
      steps_.pop_front();
      fn();
    }
    if (!steps_.empty() && steps_.front().pause > 0) {
      if (--steps_.front().pause == 0) steps_.pop_front();
      return;
    }
    if (released_ < 1) ++released_;
  }
  static constexpr long kIdleLimit = 20000;  // 200 seconds of the fake clock
  std::deque<Step> steps_;
  int released_ = 0;
  long idleAfterScript_ = 0;
  platform::FakeLine* line_ = nullptr;
  long waits_ = 0;
};

// The local screen as text and attributes, for comparing whole screens.
struct ScreenCopy {
  uint8_t cells[platform::kScreenBytes];
  static ScreenCopy now() {
    ScreenCopy c;
    std::copy(platform::textScreen().cells, platform::textScreen().cells + platform::kScreenBytes, c.cells);
    return c;
  }
  std::string row(int r, int c1 = 1, int c2 = 80) const {
    std::string s;
    for (int c = c1; c <= c2; ++c) s += static_cast<char>(cells[platform::cellOffset(c, r)]);
    return s;
  }
  std::string utf8Row(int r, int c1 = 1, int c2 = 80) const { return platform::cp437TextToUtf8(row(r, c1, c2)); }
  uint8_t attribute(int column, int row) const { return cells[platform::cellOffset(column, row) + 1]; }
  // Rows first..last equal, characters and attributes.
  bool sameRows(const ScreenCopy& o, int first, int last) const {
    return std::equal(cells + platform::cellOffset(1, first), cells + platform::cellOffset(1, last + 1),
                      o.cells + platform::cellOffset(1, first));
  }
};

// What the sysop layer asked of the layers above it.
struct UpperLayerCalls {
  static UpperLayerCalls& get() {
    static UpperLayerCalls calls;
    return calls;
  }
  std::vector<std::string> programs;
  int whosOnline = 0;
  std::function<void(const std::string&)> onProgram;

  static void install() {
    get() = UpperLayerCalls{};
    sessionHooks().runExternalProgram = [](const Str& line) {
      get().programs.push_back(line.str());
      if (get().onProgram) get().onProgram(line.str());
    };
    sessionHooks().whosOnline = [] { ++get().whosOnline; };
  }
};

// A text repeated, for expected screens.
inline std::string rep(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
