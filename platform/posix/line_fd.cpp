#include "platform/posix/line_fd.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/process.h"

namespace platform {
namespace {

// Lines whose descriptors the exit path puts back as it found them.
constexpr int kMaxLive = 4;
FdLine* live[kMaxLive] = {};

void finishLiveLines() {
  for (FdLine*& l : live)
    if (l) l->finish();
}

// What the program drew goes out before it sleeps.
void flushLiveLines() {
  for (FdLine* l : live)
    if (l) l->flush();
}

void addLive(FdLine* line) {
  for (FdLine* l : live)
    if (l == line) return;
  for (FdLine*& l : live)
    if (!l) {
      l = line;
      break;
    }
  atProcessExit(finishLiveLines);
  addBeforeWaitHook(flushLiveLines);
}

void removeLive(FdLine* line) {
  bool any = false;
  for (FdLine*& l : live) {
    if (l == line) l = nullptr;
    any = any || l;
  }
  if (!any) removeBeforeWaitHook(flushLiveLines);
}

// A write that fails for any reason but a full buffer means the caller is gone.
bool transient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

FdLine::FdLine(bool telnet, bool utf8) : telnet_(telnet), utf8_(utf8), rawOutput_(!telnet && !utf8) {
  for (int b = 0; b < 256; ++b) {
    Encoded& e = encoding_[b];
    Utf8Bytes u;
    if (utf8_) {
      u = cp437ToUtf8(static_cast<uint8_t>(b));
    } else {
      u.length = 1;
      u.bytes[0] = static_cast<uint8_t>(b);
    }
    e.length = 0;
    for (int i = 0; i < u.length; ++i) {
      e.bytes[e.length++] = u.bytes[i];
      if (telnet_ && u.bytes[i] == telnet::kIac) e.bytes[e.length++] = telnet::kIac;
    }
  }
}

FdLine::~FdLine() {
  restoreDescriptors();
  removeLive(this);
  if (opened_) watchInputFd(kWatchLine, -1);
}

bool FdLine::init() {
  // Opened once; later calls (the port is reopened after every external program) find the
  // line as it is, carrier or not, as a FOSSIL driver's init did.
  if (!opened_) {
    signal(SIGPIPE, SIG_IGN);
    if (!open()) return false;
    opened_ = true;
    addLive(this);
    setNonBlocking(true);
  }
  if (!lost_) {
    raiseDtr();
    watchInputFd(kWatchLine, in_);
  }
  return true;
}

void FdLine::setNonBlocking(bool on) {
  // Both descriptors' flags are read before either changes: stdin and stdout are often one
  // open terminal, and the flag belongs to it, not to the descriptor.
  if (savedInFlags_ < 0 && in_ >= 0) savedInFlags_ = fcntl(in_, F_GETFL);
  if (savedOutFlags_ < 0 && out_ >= 0) savedOutFlags_ = fcntl(out_, F_GETFL);
  auto apply = [on](int fd, int saved) {
    if (fd < 0 || saved < 0) return;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return;
    const int wanted = on ? (flags | O_NONBLOCK) : ((flags & ~O_NONBLOCK) | (saved & O_NONBLOCK));
    if (wanted != flags) fcntl(fd, F_SETFL, wanted);
  };
  apply(out_, savedOutFlags_);
  apply(in_, savedInFlags_);
}

void FdLine::makeRaw(int fd) {
  if (!isatty(fd)) return;
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  if (rawFd_ < 0) {
    savedTerminal_ = t;
    rawFd_ = fd;
  }
  cfmakeraw(&t);  // speed stays as it was set
  t.c_cflag |= CREAD;
  t.c_cflag &= ~HUPCL;  // our exit must not hang up a caller the host goes on serving
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
}

void FdLine::restoreTerminal() {
  if (rawFd_ >= 0) tcsetattr(rawFd_, TCSANOW, &savedTerminal_);
}

void FdLine::restoreDescriptors() {
  if (!opened_) return;
  restoreTerminal();
  setNonBlocking(false);
}

void FdLine::releaseDescriptors() {
  restoreDescriptors();
  rawFd_ = -1;
  savedInFlags_ = savedOutFlags_ = -1;
}

void FdLine::queueControl(const std::string& bytes) {
  // Negotiation goes out whole and never waits behind a full buffer for long; a peer that
  // floods requests at a stalled line loses answers rather than our memory.
  if (pending_.size() - pendingStart_ < 4 * kPendingCap) pending_ += bytes;
}

void FdLine::openTelnet(int socket) {
  int on = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // small screens leave at once
  std::string opening;
  telnet::startServerNegotiation(telnetIn_, opening);
  queueControl(opening);
  flushPending();
}

void FdLine::markLost() {
  if (lost_) return;
  lost_ = true;
  pending_.clear();
  pendingStart_ = 0;
  watchInputFd(kWatchLine, -1);
}

bool FdLine::flushPending() {
  while (pendingStart_ < pending_.size() && !lost_) {
    ssize_t w = write(out_, pending_.data() + pendingStart_, pending_.size() - pendingStart_);
    if (w > 0) {
      pendingStart_ += static_cast<size_t>(w);
      stalledSinceMs_ = -1;
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && transient(errno)) {
      break;
    } else {
      markLost();
    }
  }
  if (pendingStart_ >= pending_.size()) {
    pending_.clear();
    pendingStart_ = 0;
    return true;
  }
  if (pendingStart_ > kPendingCap) {  // keep the buffer from creeping forward
    pending_.erase(0, pendingStart_);
    pendingStart_ = 0;
  }
  return false;
}

int FdLine::sendBlock(const uint8_t* bytes, int count) {
  if (count <= 0) return 0;
  if (!opened_ || suspended_) return 0;
  // Bytes for a caller who is gone are taken and dropped: the carrier check that follows every
  // send ends the session, and a sender is never left retrying into a dead line.
  if (lost_) return count;
  // Gathered, not written: what is drawn between two looks for input leaves in one piece when
  // the program next polls or waits (or when the buffer is full), so a screen sent cell by cell
  // does not cost the line a write per cell.
  int taken = 0;
  while (taken < count) {
    size_t room = kPendingCap - (pending_.size() - pendingStart_);
    if (rawOutput_) {
      const size_t n = std::min(room, static_cast<size_t>(count - taken));
      pending_.append(reinterpret_cast<const char*>(bytes + taken), n);
      taken += static_cast<int>(n);
    } else {
      while (taken < count && encoding_[bytes[taken]].length <= room) {
        const Encoded& e = encoding_[bytes[taken]];
        pending_.append(reinterpret_cast<const char*>(e.bytes), e.length);
        room -= e.length;
        ++taken;
      }
    }
    if (taken == count) break;
    const size_t before = pending_.size() - pendingStart_;
    flushPending();
    if (lost_ || pending_.size() - pendingStart_ == before) break;  // the line takes no more now
  }
  if (taken == 0 && !lost_ && stalledTooLong()) dropStalledLine();
  return lost_ ? count : taken;
}

void FdLine::flush() {
  if (opened_ && !lost_ && !suspended_ && !pending_.empty()) flushPending();
}

void FdLine::dropStalledLine() {
  pending_.clear();
  pendingStart_ = 0;
  dropLine();
  markLost();
}

bool FdLine::stalledTooLong() {
  const int64_t now = monotonicMilliseconds();
  if (stalledSinceMs_ < 0) stalledSinceMs_ = now;
  return now - stalledSinceMs_ >= stallLimitMs_;
}

void FdLine::setDtr(bool raise) {
  if (!opened_ || lost_) return;
  if (raise) {
    raiseDtr();
    return;
  }
  flushPending();  // what was handed over before the hang-up goes as far as the line takes it
  pending_.clear();
  pendingStart_ = 0;
  dropLine();
}

void FdLine::deliver(const uint8_t* raw, int n) {
  uint8_t data[512];
  const uint8_t* p = raw;
  if (telnet_) {
    std::string replies;
    n = telnet::decode(telnetIn_, raw, n, data, replies);
    p = data;
    if (!replies.empty()) {
      queueControl(replies);
      flushPending();
    }
  }
  for (int i = 0; i < n; ++i) {
    uint8_t byte = p[i];
    if (utf8_ && !utf8Feed(utf8In_, byte, byte)) continue;
    queue_[queueEnd_++ % kQueueCap] = byte;
  }
}

void FdLine::pump() {
  if (!opened_ || lost_ || suspended_) return;
  while (!lost_) {
    const int room = static_cast<int>(kQueueCap) - queued();
    if (room <= 0) return;  // the rest waits in the kernel until the program reads
    uint8_t raw[512];
    const int want = std::min(room, static_cast<int>(sizeof raw));
    ssize_t n = read(in_, raw, static_cast<size_t>(want));
    if (n > 0) {
      deliver(raw, static_cast<int>(n));
      if (n < want) return;
    } else if (n == 0) {
      markLost();  // end of input: the caller hung up
    } else if (errno == EINTR) {
      continue;
    } else if (transient(errno)) {
      return;
    } else {
      markLost();  // EIO from a hung-up terminal, a reset connection
    }
  }
}

bool FdLine::carrier() {
  if (carrierLostBySignal()) return false;
  if (!opened_) return false;
  if (suspended_) return true;
  pump();  // output is left gathering: this check follows every piece the program sends
  return !lost_ && modemCarrier();
}

bool FdLine::charReady() {
  // Key polls come often: output still in our buffer goes out as the caller's side drains.
  if (!pending_.empty()) flushPending();
  if (queued() == 0) pump();
  return queued() > 0;
}

uint8_t FdLine::readChar() {
  // Waits as the driver did, but not past the caller's leaving: then a NUL comes back and the
  // carrier check that follows every read ends the session.
  if (!pending_.empty()) flushPending();
  for (;;) {
    if (queued() > 0) return queue_[queueStart_++ % kQueueCap];
    pump();
    if (queued() > 0) continue;
    if (!carrier() || suspended_) return 0;
    pollfd p[2] = {{in_, POLLIN, 0}, {out_, static_cast<short>(pending_.empty() ? 0 : POLLOUT), 0}};
    poll(p, 2, 100);
  }
}

void FdLine::purgeOutput() {
  // Only what the line cannot take now is thrown away: bytes we merely gathered count as sent.
  if (opened_ && !lost_ && !suspended_) flushPending();
  pending_.clear();
  pendingStart_ = 0;
  if (opened_ && !lost_) flushDevice(false);
}

void FdLine::purgeInput() {
  if (opened_ && !lost_ && !suspended_) {
    flushDevice(true);
    // What has arrived goes through the decoder (so no telnet command is cut) and is dropped;
    // bounded, so a caller who floods the line cannot keep us here.
    for (int round = 0; round < 64; ++round) {
      const uint64_t before = queueEnd_;
      queueStart_ = queueEnd_;
      pump();
      if (queueEnd_ == before) break;
    }
  }
  queueStart_ = queueEnd_;
}

void FdLine::drainPending(int milliseconds) {
  for (int waited = 0; waited < milliseconds && !flushPending(); waited += 50) {
    pollfd p{out_, POLLOUT, 0};
    poll(&p, 1, 50);
  }
}

void FdLine::finish() {
  // A hang-up signal means nobody is there to read it.
  if (opened_ && !lost_ && !suspended_ && !carrierLostBySignal()) {
    drainPending(2000);
    beforeExit();
  }
  restoreDescriptors();
}

void FdLine::suspend() {
  if (!opened_ || lost_ || suspended_) return;
  // What we already took goes out before the program writes its own.
  drainPending(2000);
  restoreDescriptors();
  watchInputFd(kWatchLine, -1);
  suspended_ = true;
}

void FdLine::resume() {
  if (!suspended_) return;
  suspended_ = false;
  if (lost_) return;
  setNonBlocking(true);
  if (rawFd_ >= 0) makeRaw(rawFd_);
  telnet::resetToData(telnetIn_);  // the program may have stopped reading inside a command
  utf8In_ = Utf8Decoder{};
  watchInputFd(kWatchLine, in_);
}

}  // namespace platform
