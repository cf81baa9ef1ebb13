// Network callers: a connected socket the host handed us (raw, or carrying telnet itself), and
// one telnet caller accepted on a listening port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/line_backends.h"
#include "platform/posix/line_fd.h"
#include "platform/process.h"

namespace platform {
namespace {

class InheritedSocketLine : public FdLine {
 public:
  InheritedSocketLine(int fd, bool telnet, bool utf8) : FdLine(telnet, utf8), fd_(fd) {}

 protected:
  bool open() override {
    if (fd_ < 0 || fcntl(fd_, F_GETFL) < 0) return false;
    in_ = out_ = fd_;
    if (telnet_) openTelnet(fd_);
    return true;
  }
  // Shut down, not closed: the descriptor is the host's, and stays taken.
  void dropLine() override {
    shutdown(fd_, SHUT_RDWR);
    markLost();
  }

 private:
  int fd_;
};

class ListenLine : public FdLine {
 public:
  ListenLine(std::string address, int port, bool utf8)
      : FdLine(true, utf8), address_(std::move(address)), port_(port) {}
  ~ListenLine() override { closeCaller(); }

 protected:
  bool open() override {
    int listener = listenSocket();
    if (listener < 0) return false;
    int caller = acceptOne(listener);
    close(listener);
    if (caller < 0) return false;
    in_ = out_ = caller;
    openTelnet(caller);
    return true;
  }

  void dropLine() override {
    closeCaller();
    markLost();
  }

  // The connection ends with the process. Closing it with typed-ahead bytes unread would
  // reset it and lose the last screen on the way, so the end is announced and the input read
  // off first.
  void beforeExit() override {
    shutdown(in_, SHUT_WR);
    uint8_t discard[512];
    for (int i = 0; i < 64 && read(in_, discard, sizeof discard) > 0; ++i) {
    }
  }

 private:
  int listenSocket() {
    sockaddr_storage storage{};
    socklen_t length = 0;
    std::string host = address_;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(static_cast<uint16_t>(port_));
      length = sizeof *v4;
    } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(static_cast<uint16_t>(port_));
      length = sizeof *v6;
    } else {
      return -1;
    }
    int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd, 1) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  // Waits for the one caller; a hang-up signal meanwhile gives up.
  static int acceptOne(int listener) {
    for (;;) {
      if (carrierLostBySignal()) return -1;
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      int fd = accept(listener, nullptr, nullptr);
      if (fd >= 0) return fd;
    }
  }

  void closeCaller() {
    if (in_ < 0) return;
    releaseDescriptors();
    shutdown(in_, SHUT_RDWR);
    close(in_);
    in_ = out_ = -1;
  }

  std::string address_;
  int port_;
};

}  // namespace

std::unique_ptr<Line> makeSocketLine(int fd, bool telnet, bool utf8) {
  return std::make_unique<InheritedSocketLine>(fd, telnet, utf8);
}

std::unique_ptr<Line> makeListenLine(const std::string& address, int port, bool utf8) {
  return std::make_unique<ListenLine>(address, port, utf8);
}

}  // namespace platform
