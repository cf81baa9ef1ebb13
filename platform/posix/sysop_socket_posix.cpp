#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/keydecode.h"
#include "platform/process.h"
#include "platform/render.h"
#include "platform/sysop_socket.h"

namespace platform {

const char kSysopSocketBusyText[] = "Another sysop is attached to this node; try again later.\r\n";

namespace {

// The bytes of one key sequence arrive together; an ESC alone this long is the Escape key.
constexpr int kEscapePauseHundredths = 10;
constexpr int kHundredthsPerDay = 24 * 3600 * 100;
// Connections taken per wait: more waiting at once are taken at the next wait.
constexpr int kAcceptsPerService = 8;

struct Client {
  int fd = -1;
  KeyDecoder decoder;
  int lastByteTime = 0;  // hundredths since midnight
  bool greeted = false;  // the terminal has been taken over
  TextScreen shown{};    // what the console shows once `pending` is written
  bool shownValid = false;
  // The rest of the last frame, which the socket has not taken yet. Only one frame is ever
  // held: while it waits, later frames are not drawn, and the next one carries every change.
  std::string pending;
  size_t pendingAt = 0;
  bool lent = false;  // a program on the sysop's seat has the connection
};

struct SysopSocket {
  int listenFd = -1;
  std::string path;  // absolute, so that a change of directory never removes another file
  dev_t device = 0;
  ino_t inode = 0;
  pid_t owner = 0;  // a child between fork and exec never removes the parent's socket
  Client client;
  std::string problem;
  bool problemPending = false;
  SysopSocketLog log = nullptr;
  bool hooked = false;
};

SysopSocket sock;

int hundredthsNow() {
  DosTime t = clock().timeOfDay();
  return ((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

int hundredthsSince(int then) {
  int d = hundredthsNow() - then;
  return d < 0 ? d + kHundredthsPerDay : d;
}

void setNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

void detachClient() {
  Client& c = sock.client;
  if (c.fd < 0) return;
  watchInputFd(kWatchSysopClient, -1);
  close(c.fd);
  // A sequence cut short by the disconnect types nothing.
  c = Client{};
}

// Writes what the socket takes of the pending frame; a socket that failed means the sysop is
// gone.
void writePending() {
  Client& c = sock.client;
  while (c.fd >= 0 && c.pendingAt < c.pending.size()) {
    ssize_t n = send(c.fd, c.pending.data() + c.pendingAt, c.pending.size() - c.pendingAt,
                     MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      c.pendingAt += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      detachClient();
      return;
    }
  }
  c.pending.clear();
  c.pendingAt = 0;
}

void refuse(int fd) {
  ssize_t ignored = send(fd, kSysopSocketBusyText, sizeof kSysopSocketBusyText - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  (void)ignored;
  close(fd);
}

void acceptWaiting() {
  if (sock.listenFd < 0) return;
  for (int i = 0; i < kAcceptsPerService; ++i) {
    int fd = accept4(sock.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    attachSysopSocketClient(fd);
  }
}

void deliverProblem() {
  if (!sock.problemPending || !sock.log) return;
  if (sock.log(sock.problem.c_str())) sock.problemPending = false;
}

void pushKeys(const DecodedKeys& keys) {
  for (int i = 0; i < keys.count; ++i) keyboardPush(keys.keys[i]);
}

// Reads what the sysop typed into the keyboard buffer, never more than the buffer has room for:
// the rest waits in the socket, as keys typed ahead do.
class SocketKeySource : public KeySource {
 public:
  // Nobody attached: a screen waiting for the sysop's keys must not wait for the next one.
  bool ended() const override { return sock.client.fd < 0; }

  void pump() override {
    Client& c = sock.client;
    if (c.fd < 0 || c.lent) return;
    int room = kKeyboardSize - keyboardCount();
    if (room > 0) {
      uint8_t buffer[kKeyboardSize];
      ssize_t n = recv(c.fd, buffer, static_cast<size_t>(room), MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        detachClient();
        return;
      }
      for (ssize_t i = 0; i < n; ++i) {
        DecodedKeys keys;
        c.decoder.feed(buffer[i], keys);
        pushKeys(keys);
      }
      if (n > 0) c.lastByteTime = hundredthsNow();
    }
    if (c.decoder.incomplete() && hundredthsSince(c.lastByteTime) >= kEscapePauseHundredths) {
      DecodedKeys keys;
      c.decoder.timeout(keys);
      pushKeys(keys);
    }
    // A full buffer leaves the bytes unread; watching them then would make every wait return.
    watchInputFd(kWatchSysopClient, keyboardCount() < kKeyboardSize ? c.fd : -1);
  }
};

SocketKeySource keySource;

void closeAtExit() { closeSysopSocket(); }

void hookIn() {
  if (sock.hooked) return;
  sock.hooked = true;
  addBeforeWaitHook(serviceSysopSocket);
  addKeySource(&keySource);
  atProcessExit(closeAtExit);
}

void unhook() {
  if (!sock.hooked) return;
  sock.hooked = false;
  removeBeforeWaitHook(serviceSysopSocket);
  removeKeySource(&keySource);
}

bool refused(const std::string& path, const std::string& reason) {
  sock.problem = "Sysop socket " + path + " not offered: " + reason;
  sock.problemPending = true;
  deliverProblem();
  // The log may not be ready yet: the line is offered again at each wait until it is taken.
  if (sock.problemPending && sock.log) hookIn();
  return false;
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) return path;
  std::string full = std::string(cwd) + "/" + path;
  std::free(cwd);
  return full;
}

// A socket left by a run that ended without removing it takes no connection; one that does (or
// whose queue is full) belongs to a running shell.
bool liveSocketAt(const sockaddr_un& address) {
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  bool live = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
              (errno != ECONNREFUSED && errno != ENOENT);
  close(probe);
  return live;
}

}  // namespace

bool openSysopSocketFromEnv(SysopSocketLog log) {
  const char* path = std::getenv("ZYN_SYSOP_SOCKET");
  if (!path || !*path) return false;
  return openSysopSocket(path, log);
}

bool openSysopSocket(const char* pathText, SysopSocketLog log) {
  if (sock.listenFd >= 0) return true;
  sock.log = log;
  sock.problem.clear();
  sock.problemPending = false;
  const std::string path = pathText ? pathText : "";

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path)
    return refused(path, "the path is empty or longer than a socket name may be");
  std::memcpy(address.sun_path, path.data(), path.size());

  const std::string directory = directoryOf(path);
  struct stat dirInfo {};
  if (stat(directory.c_str(), &dirInfo) != 0 || !S_ISDIR(dirInfo.st_mode))
    return refused(path, "the directory " + directory + " does not exist");
  if (dirInfo.st_mode & S_IWOTH)
    return refused(path, "the directory " + directory + " is writable by everyone");
  // Whoever may change the directory may put another socket in the shell's place.
  if (dirInfo.st_uid != geteuid() && dirInfo.st_uid != 0)
    return refused(path, "the directory " + directory + " belongs to another user (uid " +
                             std::to_string(dirInfo.st_uid) + ")");
  if (dirInfo.st_mode & S_IWGRP)
    return refused(path, "the directory " + directory + " is writable by its group");

  struct stat existing {};
  if (lstat(path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) return refused(path, "a file that is not a socket is there");
    if (liveSocketAt(address)) return refused(path, "another program is listening there");
    unlink(path.c_str());
  }

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return refused(path, std::string("no socket: ") + std::strerror(errno));
  // Created 0600 from the start: no moment in which another user could connect.
  mode_t oldMask = umask(0177);
  int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int bindError = errno;
  umask(oldMask);
  if (bound != 0) {
    close(fd);
    return refused(path, std::string("cannot create it: ") + std::strerror(bindError));
  }
  struct stat created {};
  if (listen(fd, 4) != 0 || lstat(path.c_str(), &created) != 0) {
    int error = errno;
    close(fd);
    unlink(path.c_str());
    return refused(path, std::string("cannot listen: ") + std::strerror(error));
  }
  chmod(path.c_str(), 0600);

  sock.listenFd = fd;
  sock.path = absolute(path);
  sock.device = created.st_dev;
  sock.inode = created.st_ino;
  sock.owner = getpid();
  watchInputFd(kWatchSysopSocket, fd);
  hookIn();
  return true;
}

const std::string& sysopSocketProblem() { return sock.problem; }
bool sysopSocketListening() { return sock.listenFd >= 0; }
bool sysopSocketAttached() { return sock.client.fd >= 0; }

bool attachSysopSocketClient(int fd) {
  if (fd < 0) return false;
  if (sock.client.fd >= 0) {
    refuse(fd);
    return false;
  }
  setNonBlocking(fd);
  sock.client = Client{};
  sock.client.fd = fd;
  sock.client.lastByteTime = hundredthsNow();
  watchInputFd(kWatchSysopClient, fd);
  hookIn();
  flushSysopSocket();  // the whole screen at once, not only at the next wait
  return true;
}

void serviceSysopSocket() {
  acceptWaiting();
  flushSysopSocket();
  deliverProblem();
  if (!sock.problemPending && sock.listenFd < 0 && sock.client.fd < 0) unhook();
}

void flushSysopSocket() {
  Client& c = sock.client;
  if (c.fd < 0 || c.lent) return;
  writePending();
  if (c.fd < 0 || !c.pending.empty()) return;  // still full: this frame is skipped
  const TextScreen& screen = textScreen();
  std::string frame;
  if (!c.greeted) frame = kTerminalEnterSequence;
  frame += renderScreen(c.shownValid ? &c.shown : nullptr, screen);
  c.greeted = true;
  c.shown = screen;
  c.shownValid = true;
  if (frame.empty()) return;
  c.pending = std::move(frame);
  c.pendingAt = 0;
  writePending();
}

void repaintSysopSocket() { sock.client.shownValid = false; }

void closeSysopSocket() {
  if (sock.client.fd >= 0) {
    flushSysopSocket();
    if (sock.client.fd >= 0 && sock.client.pending.empty()) {
      ssize_t ignored =
          send(sock.client.fd, kTerminalLeaveSequence, sizeof kTerminalLeaveSequence - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
      (void)ignored;
    }
    if (sock.client.fd >= 0) shutdown(sock.client.fd, SHUT_RDWR);
    detachClient();
  }
  if (sock.listenFd >= 0) {
    watchInputFd(kWatchSysopSocket, -1);
    close(sock.listenFd);
    sock.listenFd = -1;
    // Only the file this process made: never one that replaced it since.
    struct stat now {};
    if (sock.owner == getpid() && lstat(sock.path.c_str(), &now) == 0 && now.st_dev == sock.device &&
        now.st_ino == sock.inode)
      unlink(sock.path.c_str());
  }
  unhook();
}

int lendSysopSocketConnection() {
  Client& c = sock.client;
  if (c.fd < 0 || c.lent) return -1;
  writePending();
  if (c.fd < 0) return -1;
  c.lent = true;
  watchInputFd(kWatchSysopClient, -1);
  // A frame the console has not taken is dropped: it is repainted whole when taken back.
  c.pending.clear();
  c.pendingAt = 0;
  ssize_t ignored =
      send(c.fd, kTerminalLeaveSequence, sizeof kTerminalLeaveSequence - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  (void)ignored;
  return c.fd;
}

void takeBackSysopSocketConnection(bool gone) {
  Client& c = sock.client;
  if (c.fd < 0 || !c.lent) return;
  c.lent = false;
  if (gone) {
    detachClient();
    return;
  }
  c.decoder.reset();
  c.greeted = false;
  c.shownValid = false;
  watchInputFd(kWatchSysopClient, c.fd);
  flushSysopSocket();
}

}  // namespace platform
