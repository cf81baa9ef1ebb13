// Standard input and output, as a host that redirects a door's stdio starts it. A terminal there
// is put in raw mode; the carrier is the input being open, and lowering DTR closes the line.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/posix/line_backends.h"
#include "platform/posix/line_fd.h"

namespace platform {
namespace {

class StdioLine : public FdLine {
 public:
  StdioLine(int inFd, int outFd, bool utf8) : FdLine(false, utf8), inFd_(inFd), outFd_(outFd) {}

 protected:
  bool open() override {
    if (fcntl(inFd_, F_GETFL) < 0 || fcntl(outFd_, F_GETFL) < 0) return false;
    in_ = inFd_;
    out_ = outFd_;
    makeRaw(in_);
    return true;
  }

  // The descriptors stay taken (by /dev/null), so no file opened later lands on them.
  void dropLine() override {
    releaseDescriptors();
    shutdown(in_, SHUT_RDWR);
    if (out_ != in_) shutdown(out_, SHUT_RDWR);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, in_);
      dup2(null, out_);
      if (null != in_ && null != out_) close(null);
    }
    markLost();
  }

 private:
  int inFd_, outFd_;
};

}  // namespace

std::unique_ptr<Line> makeStdioLine(int inFd, int outFd, bool utf8) {
  return std::make_unique<StdioLine>(inFd, outFd, utf8);
}

}  // namespace platform
