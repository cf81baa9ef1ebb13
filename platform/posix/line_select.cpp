// Which line port n is: the environment variable ZYN_COM<n>, read when the port is opened.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/line_backends.h"

namespace platform {
namespace {

// The line set through setLine and returned by line(); the factory likewise, with makeLineForPort
// used while none is set.
Line* current = nullptr;
LineFactory factory = nullptr;

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Decimal digits only, at most `limit`; -1 otherwise.
long number(const std::string& s, long limit) {
  // Empty or longer than ten characters is refused before the loop; e.g. "080" gives 80, "65536"
  // against a limit of 65535 gives -1, and "-1" gives -1 at its sign.
  if (s.empty() || s.size() > 10) return -1;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v <= limit ? v : -1;
}

}  // namespace

LineSetting parseLineSetting(const char* value, int port) {
  LineSetting setting;
  std::string v = value ? value : "";
  // The :utf8 suffix is taken off first, so it may follow any form: "fd:3:telnet:utf8" goes on as
  // "fd:3:telnet" with utf8 set.
  if (endsWith(v, ":utf8")) {
    setting.utf8 = true;
    v.resize(v.size() - 5);
  }
  if (v.empty()) {
    // Unset (or only ":utf8"): port 1 is /dev/ttyS0 and port 256 is /dev/ttyS255; any other port
    // leaves the setting's default kind, which describeLineFault reports as not a line.
    if (port < 1 || port > 256) return setting;
    setting.kind = LineSetting::kDevice;
    setting.path = "/dev/ttyS" + std::to_string(port - 1);
    return setting;
  }
  if (v == "stdio") {
    setting.kind = LineSetting::kStdio;
    return setting;
  }
  if (v.rfind("fd:", 0) == 0) {
    std::string rest = v.substr(3);
    if (endsWith(rest, ":telnet")) {
      setting.telnet = true;
      rest.resize(rest.size() - 7);
    }
    setting.fd = static_cast<int>(number(rest, 1 << 20));
    // A bad number gives -1, so the kind stays the default and "fd:x" is refused.
    if (setting.fd >= 0) setting.kind = LineSetting::kFd;
    return setting;
  }
  if (v.rfind("listen:", 0) == 0) {
    std::string rest = v.substr(7);
    std::string address = "127.0.0.1";
    size_t colon = rest.rfind(':');
    if (colon != std::string::npos) {
      address = rest.substr(0, colon);
      rest = rest.substr(colon + 1);
    }
    const long tcpPort = number(rest, 65535);
    if (address.empty() || tcpPort < 1) return setting;
    setting.kind = LineSetting::kListen;
    setting.telnet = true;
    setting.address = address;
    setting.tcpPort = static_cast<int>(tcpPort);
    return setting;
  }
  setting.kind = LineSetting::kDevice;
  setting.path = v;
  return setting;
}

std::unique_ptr<Line> makeLine(const LineSetting& setting) {
  switch (setting.kind) {
    case LineSetting::kDevice: return makeSerialLine(setting.path, setting.utf8);
    case LineSetting::kStdio: return makeStdioLine(0, 1, setting.utf8);
    case LineSetting::kFd: return makeSocketLine(setting.fd, setting.telnet, setting.utf8);
    case LineSetting::kListen: return makeListenLine(setting.address, setting.tcpPort, setting.utf8);
    case LineSetting::kNone: break;
  }
  // kNone, or any kind the switch does not return for, gives no line.
  return nullptr;
}

std::unique_ptr<Line> makeLineForPort(int port) {
  const std::string name = "ZYN_COM" + std::to_string(port);
  return makeLine(parseLineSetting(std::getenv(name.c_str()), port));
}

std::string describeLineFault(int port) {
  // errno is taken first, as getenv and the string work after it may change it.
  const int error = errno;
  const std::string name = "ZYN_COM" + std::to_string(port);
  const char* value = std::getenv(name.c_str());
  const std::string shown = value ? name + "=" + value : name + " (unset)";
  if (parseLineSetting(value, port).kind == LineSetting::kNone)
    return shown + ": not a line (a device path, stdio, fd:N[:telnet] or listen:[ADDR:]PORT, each with :utf8 or not)";
  return shown + ": the line could not be opened (" + std::strerror(error) + ")";
}

Line* line() { return current; }
void setLine(Line* l) { current = l; }
void setLineFactory(LineFactory f) { factory = f; }
LineFactory lineFactory() { return factory ? factory : makeLineForPort; }

}  // namespace platform
