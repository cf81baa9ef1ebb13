// A serial device: the modem's carrier is DCD and lowering DTR hangs it up.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/line_backends.h"
#include "platform/posix/line_fd.h"

namespace platform {
namespace {

class SerialLine : public FdLine {
 public:
  SerialLine(std::string path, bool utf8) : FdLine(false, utf8), path_(std::move(path)) {}
  ~SerialLine() override {
    releaseDescriptors();
    if (in_ >= 0) close(in_);
    in_ = out_ = -1;
  }

 protected:
  bool open() override {
    int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    in_ = out_ = fd;
    makeRaw(fd);
    return true;
  }

  void dropLine() override { modemBits(TIOCMBIC, TIOCM_DTR); }
  void raiseDtr() override { modemBits(TIOCMBIS, TIOCM_DTR); }

  bool modemCarrier() override {
    int status = 0;
    // A device without modem lines (a pseudo-terminal) has carrier while its other side is
    // open; losing that shows as end of input.
    if (ioctl(in_, TIOCMGET, &status) != 0) return true;
    return (status & TIOCM_CAR) != 0;
  }

  void flushDevice(bool input) override {
    if (isatty(in_)) tcflush(in_, input ? TCIFLUSH : TCOFLUSH);
  }

 private:
  void modemBits(unsigned long request, int bits) {
    if (in_ >= 0) ioctl(in_, request, &bits);
  }
  std::string path_;
};

}  // namespace

std::unique_ptr<Line> makeSerialLine(const std::string& path, bool utf8) {
  return std::make_unique<SerialLine>(path, utf8);
}

}  // namespace platform
