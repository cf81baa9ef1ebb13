#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/keydecode.h"
#include "platform/process.h"
#include "platform/render.h"
#include "platform/terminal.h"

namespace platform {
namespace {

constexpr int kInputFd = 0;
constexpr int kOutputFd = 1;
// The bytes of one key sequence arrive together; an ESC alone this long is the Escape key.
constexpr long long kEscapePauseMs = 100;
// A terminal that takes no output for this long is not waited for; it is repainted later.
constexpr int kOutputWaitMs = 1000;

struct SysopTerminal {
  bool active = false;
  bool suspended = false;
  bool inputGone = false;
  bool outputGone = false;  // the terminal hung up: nothing is drawn on it any more
  termios saved{};
  TextScreen shown{};
  bool shownValid = false;
  KeyDecoder decoder;
  long long lastByteMs = 0;
  bool keysHandedOver = false;
  int droppedKeys = 0;
};

SysopTerminal term;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t rawModeOn = 0;

void onResize(int) { resized = 1; }

// Only async-signal-safe calls: the terminal is put back before the signal ends the process.
void onFatalSignal(int sig) {
  if (rawModeOn) {
    ssize_t ignored = write(kOutputFd, kTerminalLeaveSequence, sizeof kTerminalLeaveSequence - 1);
    (void)ignored;
    tcsetattr(kInputFd, TCSADRAIN, &term.saved);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void installFatalSignalHandlers() {
  // SIGINT too: with a sysop terminal Ctrl-C is a key, so a SIGINT comes from outside.
  for (int sig : {SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;  // someone else's
    struct sigaction sa {};
    sa.sa_handler = onFatalSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
  struct sigaction sa {};
  sa.sa_handler = onResize;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);
}

bool writeOut(const char* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    pollfd p{kOutputFd, POLLOUT, 0};
    int ready = poll(&p, 1, kOutputWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) term.outputGone = true;
    if (ready <= 0 || !(p.revents & POLLOUT)) return false;
    ssize_t n = write(kOutputFd, bytes + done, std::min<size_t>(count - done, 512));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0 && errno == EIO) term.outputGone = true;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool writeOut(const std::string& bytes) { return writeOut(bytes.data(), bytes.size()); }

void enterRawMode() {
  termios raw = term.saved;
  cfmakeraw(&raw);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXOFF);
  // Reads return at once with what is there; the idle wait polls the descriptor.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(kInputFd, TCSANOW, &raw);
  rawModeOn = 1;
  writeOut(kTerminalEnterSequence, sizeof kTerminalEnterSequence - 1);
  term.shownValid = false;
  term.decoder.reset();
  watchInputFd(kWatchTerminal, term.inputGone ? -1 : kInputFd);
}

void leaveRawMode() {
  watchInputFd(kWatchTerminal, -1);
  writeOut(kTerminalLeaveSequence, sizeof kTerminalLeaveSequence - 1);
  // TCSADRAIN, not TCSAFLUSH: keys handed to the next program stay in the input queue.
  tcsetattr(kInputFd, TCSADRAIN, &term.saved);
  rawModeOn = 0;
}

void pushKeys(const DecodedKeys& keys) {
  for (int i = 0; i < keys.count; ++i) keyboardPush(keys.keys[i]);
}

// Reads what the sysop typed into the keyboard buffer, never more than the buffer has room
// for: the rest stays in the terminal, as keys typed ahead do.
class TerminalKeySource : public KeySource {
 public:
  bool ended() const override { return term.inputGone || !term.active || term.keysHandedOver; }

  void pump() override {
    if (!term.active || term.suspended || term.keysHandedOver || term.inputGone) return;
    int room = kKeyboardSize - keyboardCount();
    pollfd p{kInputFd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) {
      // The terminal went away: stop watching it, or every idle wait would return at once.
      term.inputGone = true;
      watchInputFd(kWatchTerminal, -1);
      return;
    }
    if (room > 0 && (p.revents & POLLIN)) {
      uint8_t buffer[kKeyboardSize];
      ssize_t n = read(kInputFd, buffer, static_cast<size_t>(room));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // End of input or EIO: the terminal hung up. No key comes from it again.
        term.inputGone = true;
        watchInputFd(kWatchTerminal, -1);
        return;
      }
      for (ssize_t i = 0; i < n; ++i) {
        DecodedKeys keys;
        term.decoder.feed(buffer[i], keys);
        pushKeys(keys);
      }
      if (n > 0) term.lastByteMs = monotonicMilliseconds();
    }
    if (term.decoder.incomplete() && monotonicMilliseconds() - term.lastByteMs >= kEscapePauseMs) {
      DecodedKeys keys;
      term.decoder.timeout(keys);
      pushKeys(keys);
    }
    // A full buffer leaves the bytes unread; watching them then would make every wait return.
    watchInputFd(kWatchTerminal, keyboardCount() < kKeyboardSize ? kInputFd : -1);
  }
};

TerminalKeySource keySource;

void closeAtExit() { closeSysopTerminal(); }

}  // namespace

bool openSysopTerminal(bool callerOnStdio) {
  if (term.active) return true;
  if (callerOnStdio || !isatty(kInputFd) || !isatty(kOutputFd)) return false;
  termios saved{};
  if (tcgetattr(kInputFd, &saved) != 0) return false;
  term = SysopTerminal{};
  term.saved = saved;
  term.active = true;
  installFatalSignalHandlers();
  enterRawMode();
  setKeySource(&keySource);
  setBeforeWaitHook(flushSysopTerminal);
  atProcessExit(closeAtExit);
  return true;
}

bool sysopTerminalActive() { return term.active; }
bool sysopTerminalReadable() { return term.active && !term.inputGone; }

void flushSysopTerminal() {
  if (!term.active || term.suspended || term.outputGone) return;
  if (resized) {
    resized = 0;
    term.shownValid = false;
  }
  const TextScreen& screen = textScreen();
  std::string bytes = renderScreen(term.shownValid ? &term.shown : nullptr, screen);
  if (bytes.empty()) return;
  term.shownValid = writeOut(bytes);
  term.shown = screen;
}

void repaintSysopTerminal() { term.shownValid = false; }

void suspendSysopTerminal() {
  if (!term.active || term.suspended) return;
  flushSysopTerminal();
  leaveRawMode();
  term.suspended = true;
}

void resumeSysopTerminal() {
  if (!term.active || !term.suspended) return;
  term.suspended = false;
  enterRawMode();
}

void closeSysopTerminal() {
  if (!term.active) return;
  if (!term.suspended) flushSysopTerminal();
  handOverPendingKeys();
  if (!term.suspended) leaveRawMode();
  term.active = false;
  setKeySource(nullptr);
  setBeforeWaitHook(nullptr);
}

int handOverPendingKeys() {
  if (term.keysHandedOver) return term.droppedKeys;
  term.keysHandedOver = true;
  int count = keyboardCount();
  KeyPair keys[kKeyboardSize];
  for (int i = 0; i < count; ++i) keys[i] = keyboardPeek(i);
  keyboardReset();
  if (!term.active) return term.droppedKeys = count;
  // TIOCSTI types into the terminal's input queue; modern kernels usually refuse it.
  int handed = 0;
  for (; handed < count; ++handed) {
    std::string bytes = terminalBytesForKey(keys[handed]);
    bool typed = !bytes.empty();
    for (char c : bytes)
      if (typed && ioctl(kInputFd, TIOCSTI, &c) != 0) typed = false;
    if (!typed) break;
  }
  return term.droppedKeys = count - handed;
}

}  // namespace platform
