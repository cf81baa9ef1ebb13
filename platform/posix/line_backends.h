// The backends behind platform::Line on POSIX, and the reading of ZYN_COM<n> that picks one.
// Only platform code and the tests include this.
#pragma once
#include <memory>
#include <string>

#include "platform/line.h"

namespace platform {

struct LineSetting {
  enum Kind { kNone, kDevice, kStdio, kFd, kListen };
  Kind kind = kNone;       // kNone: the value names no usable line
  std::string path;        // kDevice
  int fd = -1;             // kFd
  bool telnet = false;     // kFd with ":telnet"; kListen always
  std::string address;     // kListen, numeric IPv4 or IPv6
  int tcpPort = 0;         // kListen
  bool utf8 = false;       // ":utf8" after any value
};

// value: the variable's text, nullptr when unset; port: 1 for COM1.
LineSetting parseLineSetting(const char* value, int port);
std::unique_ptr<Line> makeLine(const LineSetting& setting);

std::unique_ptr<Line> makeSerialLine(const std::string& path, bool utf8);
std::unique_ptr<Line> makeSocketLine(int fd, bool telnet, bool utf8);
std::unique_ptr<Line> makeListenLine(const std::string& address, int port, bool utf8);
// Standard input and output stand in for the two descriptors given (tests pass a pty or a
// socket pair).
std::unique_ptr<Line> makeStdioLine(int inFd, int outFd, bool utf8);

}  // namespace platform
