// Which line port n is: the environment variable ZYN_COM<n>, read when the port is opened.
#include <cstdlib>
#include <string>

#include "platform/posix/line_backends.h"

namespace platform {
namespace {

Line* current = nullptr;
LineFactory factory = nullptr;

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Decimal digits only, at most `limit`; -1 otherwise.
long number(const std::string& s, long limit) {
  if (s.empty() || s.size() > 10) return -1;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v <= limit ? v : -1;
}

}  // namespace

LineSpec parseLineSpec(const char* value, int port) {
  LineSpec spec;
  std::string v = value ? value : "";
  if (endsWith(v, ":utf8")) {
    spec.utf8 = true;
    v.resize(v.size() - 5);
  }
  if (v.empty()) {
    if (port < 1 || port > 256) return spec;
    spec.kind = LineSpec::kDevice;
    spec.path = "/dev/ttyS" + std::to_string(port - 1);
    return spec;
  }
  if (v == "stdio") {
    spec.kind = LineSpec::kStdio;
    return spec;
  }
  if (v.rfind("fd:", 0) == 0) {
    std::string rest = v.substr(3);
    if (endsWith(rest, ":telnet")) {
      spec.telnet = true;
      rest.resize(rest.size() - 7);
    }
    spec.fd = static_cast<int>(number(rest, 1 << 20));
    if (spec.fd >= 0) spec.kind = LineSpec::kFd;
    return spec;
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
    if (address.empty() || tcpPort < 1) return spec;
    spec.kind = LineSpec::kListen;
    spec.telnet = true;
    spec.address = address;
    spec.tcpPort = static_cast<int>(tcpPort);
    return spec;
  }
  spec.kind = LineSpec::kDevice;
  spec.path = v;
  return spec;
}

std::unique_ptr<Line> makeLine(const LineSpec& spec) {
  switch (spec.kind) {
    case LineSpec::kDevice: return makeSerialLine(spec.path, spec.utf8);
    case LineSpec::kStdio: return makeStdioLine(0, 1, spec.utf8);
    case LineSpec::kFd: return makeSocketLine(spec.fd, spec.telnet, spec.utf8);
    case LineSpec::kListen: return makeListenLine(spec.address, spec.tcpPort, spec.utf8);
    case LineSpec::kNone: break;
  }
  return nullptr;
}

std::unique_ptr<Line> makeLineForPort(int port) {
  const std::string name = "ZYN_COM" + std::to_string(port);
  return makeLine(parseLineSpec(std::getenv(name.c_str()), port));
}

Line* line() { return current; }
void setLine(Line* l) { current = l; }
void setLineFactory(LineFactory f) { factory = f; }
LineFactory lineFactory() { return factory ? factory : makeLineForPort; }

}  // namespace platform
