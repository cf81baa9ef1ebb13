#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/render.h"
#include "platform/sysop_console_client.h"

namespace platform {
namespace {

constexpr int kInputFd = 0;
constexpr int kOutputFd = 1;
// Keys typed while the shell takes none (an external program is running) wait here; beyond
// this many bytes further typing is dropped rather than held without end.
constexpr size_t kMaxTypedAhead = 4096;
// What the shell writes when it turns a second sysop away; kept for the report.
constexpr size_t kMaxRefusalText = 200;
// The shell's screen starts with a control sequence; anything else first is a refusal line.
constexpr char kEscape = 0x1b;

volatile sig_atomic_t stopSignal = 0;
void onStopSignal(int sig) { stopSignal = sig; }

enum class Ending { Detached, Closed, InputEnded, Signal };

struct Console {
  int fd = -1;
  bool rawMode = false;
  termios saved{};
  bool screenShown = false;  // the shell sent its screen: its terminal modes are ours to undo
  bool decided = false;      // the first byte from the shell has been seen
  std::string refusal;
  std::string typed;         // bytes for the shell not yet taken by the socket
};

void writeAll(int fd, const char* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void say(const std::string& text) {
  std::string line = "zyn-console: " + text + "\n";
  writeAll(2, line.data(), line.size());
}

void enterRawMode(Console& c) {
  if (!isatty(kInputFd) || tcgetattr(kInputFd, &c.saved) != 0) return;
  termios raw = c.saved;
  cfmakeraw(&raw);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXOFF);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(kInputFd, TCSANOW, &raw) == 0) c.rawMode = true;
}

void restoreTerminal(Console& c) {
  if (c.screenShown) writeAll(kOutputFd, kTerminalLeaveSequence, sizeof kTerminalLeaveSequence - 1);
  if (c.rawMode) tcsetattr(kInputFd, TCSADRAIN, &c.saved);
  c.rawMode = false;
}

// The stop signals are held back except inside the wait, so none slips in between the check of
// the flag and the wait; `waitMask` is the mask to wait with.
void installSignalHandlers(sigset_t& waitMask) {
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  sigset_t stops;
  sigemptyset(&stops);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    sigaction(sig, &sa, nullptr);
    sigaddset(&stops, sig);
  }
  signal(SIGPIPE, SIG_IGN);
  sigprocmask(SIG_BLOCK, &stops, &waitMask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigdelset(&waitMask, sig);
}

bool connectTo(Console& c, const char* path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  size_t length = std::strlen(path);
  if (length == 0 || length >= sizeof address.sun_path) {
    say(std::string(path) + ": not a usable socket name (empty or too long)");
    return false;
  }
  std::memcpy(address.sun_path, path, length);
  c.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (c.fd < 0) {
    say(std::string("no socket: ") + std::strerror(errno));
    return false;
  }
  if (connect(c.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    // The sysop's keys go only to a shell run by this user or by root: anyone else listening
    // there has put the socket in place of the shell's.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(c.fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || (peer.uid != getuid() && peer.uid != 0)) {
      say(std::string("refusing ") + path + ": the program listening there runs as user " +
          std::to_string(peer.uid) + ", neither you nor root; nothing was sent to it");
      close(c.fd);
      c.fd = -1;
      return false;
    }
    fcntl(c.fd, F_SETFL, fcntl(c.fd, F_GETFL) | O_NONBLOCK);
    return true;
  }
  int error = errno;
  close(c.fd);
  c.fd = -1;
  switch (error) {
    case ENOENT:
      say(std::string("no socket at ") + path + " (is the shell running with ZYN_SYSOP_SOCKET set to it?)");
      break;
    case ECONNREFUSED:
      say(std::string("nothing is listening at ") + path + " (the shell that made it has ended)");
      break;
    case EACCES:
    case EPERM:
      say(std::string(path) + ": permission denied (the socket belongs to the user the BBS runs as)");
      break;
    default:
      say(std::string(path) + ": " + std::strerror(error));
  }
  return false;
}

// The shell's bytes go to the terminal; a first byte that is not a control sequence starts the
// shell's refusal line, which is kept for the report instead.
void fromShell(Console& c, const char* bytes, size_t count) {
  if (count == 0) return;
  if (!c.decided) {
    c.decided = true;
    c.screenShown = bytes[0] == kEscape;
  }
  if (c.screenShown) {
    writeAll(kOutputFd, bytes, count);
  } else if (c.refusal.size() < kMaxRefusalText) {
    c.refusal.append(bytes, std::min(count, kMaxRefusalText - c.refusal.size()));
  }
}

// Typed bytes up to the detach key; true when it was typed.
bool fromTerminal(Console& c, const char* bytes, size_t count) {
  const void* detach = std::memchr(bytes, kConsoleDetachKey, count);
  size_t keep = detach ? static_cast<size_t>(static_cast<const char*>(detach) - bytes) : count;
  c.typed.append(bytes, std::min(keep, kMaxTypedAhead - std::min(kMaxTypedAhead, c.typed.size())));
  return detach != nullptr;
}

// False when the shell is gone.
bool sendTyped(Console& c) {
  while (!c.typed.empty()) {
    ssize_t n = send(c.fd, c.typed.data(), c.typed.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      c.typed.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  return true;
}

Ending relay(Console& c, const sigset_t& waitMask) {
  bool inputOpen = true;
  char buffer[4096];
  for (;;) {
    if (stopSignal) return Ending::Signal;
    pollfd fds[2] = {{c.fd, static_cast<short>(POLLIN | (c.typed.empty() ? 0 : POLLOUT)), 0},
                     {inputOpen ? kInputFd : -1, POLLIN, 0}};
    if (ppoll(fds, 2, nullptr, &waitMask) < 0) {
      if (errno == EINTR) continue;
      return Ending::Closed;
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(kInputFd, buffer, sizeof buffer);
      if (n > 0 && fromTerminal(c, buffer, static_cast<size_t>(n))) {
        sendTyped(c);
        return Ending::Detached;
      }
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return Ending::InputEnded;
    }
    if (fds[1].revents & POLLNVAL) inputOpen = false;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
      if (n > 0) fromShell(c, buffer, static_cast<size_t>(n));
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return Ending::Closed;
    }
    if (!sendTyped(c)) return Ending::Closed;
  }
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (char& ch : text)
    if (static_cast<unsigned char>(ch) < 0x20) ch = ' ';
  return text;
}

}  // namespace

int runSysopConsoleClient(const char* path) {
  Console c;
  sigset_t waitMask;
  installSignalHandlers(waitMask);
  if (!connectTo(c, path)) return 1;
  enterRawMode(c);
  Ending ending = relay(c, waitMask);
  restoreTerminal(c);
  close(c.fd);
  switch (ending) {
    case Ending::Detached:
    case Ending::InputEnded:
      say("detached; the session goes on.");
      return 0;
    case Ending::Signal:
      say("ended by a signal; detached, the session goes on.");
      return 1;
    case Ending::Closed:
      break;
  }
  if (!c.screenShown && !c.refusal.empty()) {
    say("refused: " + trimmed(c.refusal));
    return 1;
  }
  say(c.screenShown ? "the shell closed the connection; the session has ended."
                    : "the shell closed the connection.");
  return c.screenShown ? 0 : 1;
}

}  // namespace platform
