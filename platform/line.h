// The caller's line: the operations a FOSSIL driver offered, over whatever the environment
// chose (serial device, stdio, an inherited socket, a listening telnet port).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class Line {
 public:
  virtual ~Line() = default;
  virtual bool init() = 0;                                 // true when the port is ready
  virtual int sendBlock(const uint8_t* bytes, int count) = 0;  // bytes taken; never blocks
  virtual void setDtr(bool raise) = 0;
  virtual bool carrier() = 0;
  virtual bool charReady() = 0;
  virtual uint8_t readChar() = 0;  // waits until a byte is there
  virtual void purgeOutput() = 0;
  virtual void purgeInput() = 0;
  // Writes what has been gathered, as far as the line takes it now (the line does so itself
  // whenever the program polls for input or waits).
  virtual void flush() {}
  // Descriptor an external program inherits as its connection, -1 when none.
  virtual int programFd() const { return -1; }
  // Stop reading and writing while an external program owns the connection, and take over again.
  virtual void suspend() {}
  virtual void resume() {}
};

// Port n: the line the environment variable ZYN_COM<n> names (see README); nullptr when the
// value names no line (a malformed fd: or listen: value, port 0).
std::unique_ptr<Line> makeLineForPort(int port);

// Why port n could not be opened, in words for the sysop: the ZYN_COM<n> value and what is
// wrong with it, or the system's reason the line it names failed. Call it right after the
// failed open.
std::string describeLineFault(int port);

// The line the session uses; tests install a fake.
Line* line();
void setLine(Line* l);
// Factory used by fossilInit; tests replace it to hand out a fake.
using LineFactory = std::unique_ptr<Line> (*)(int port);
void setLineFactory(LineFactory f);  // nullptr: makeLineForPort
LineFactory lineFactory();

}  // namespace platform
