// What every backend of the caller's line shares: non-blocking descriptors, the received bytes
// decoded (telnet, UTF-8) into a queue, the sent bytes encoded into a buffer of our own (so the
// count taken is always in the caller's bytes) and written in whole pieces when the program polls
// or waits, carrier loss from end of input, failed writes and the hang-up signals. A backend adds
// how it opens, drops and flushes its line.
#pragma once
#include <termios.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/line.h"
#include "platform/posix/line_utf8.h"
#include "platform/telnet.h"

namespace platform {

class FdLine : public Line {
 public:
  FdLine(bool telnet, bool utf8);
  ~FdLine() override;

  bool init() override;
  int sendBlock(const uint8_t* bytes, int count) override;
  void setDtr(bool raise) override;
  bool carrier() override;
  bool charReady() override;
  uint8_t readChar() override;
  void purgeOutput() override;
  void purgeInput() override;
  int programFd() const override { return lost_ ? -1 : in_; }
  void suspend() override;
  void resume() override;

  void flush() override;
  // Everything the process changed on its descriptors, undone.
  void restoreDescriptors();
  // A line that takes not one byte for this long while there is output for it has no caller
  // reading at the other end (a modem always drains, a peer that never reads does not): it is
  // dropped and counts as carrier lost, so the session can still end.
  static constexpr int kStallMilliseconds = 60000;
  void setStallLimit(int milliseconds) { stallLimitMs_ = milliseconds; }
  // The exit path: bytes already taken still reach the caller (a driver sent its buffer after
  // the program ended; two seconds at most for a stalled line), then the descriptors are put
  // back as they were found.
  void finish();

 protected:
  // Opens the line and sets in_ and out_; false when it cannot be had.
  virtual bool open() = 0;
  // Lowering DTR: what hangs up the caller on this kind of line.
  virtual void dropLine() = 0;
  virtual void raiseDtr() {}
  // Data carrier detect, for lines that have one.
  virtual bool modemCarrier() { return true; }
  // The last step on the exit path while the caller is still there.
  virtual void beforeExit() {}
  // Thrown away in the device's own buffers too, where it has them.
  virtual void flushDevice(bool input) { (void)input; }

  // Raw, no echo, 8-bit for a terminal; its settings are kept to be put back.
  void makeRaw(int fd);
  void restoreTerminal();
  // Put back as found and forgotten, before a backend closes or replaces its descriptors.
  void releaseDescriptors();
  // Bytes that must go out before any data (the telnet opening).
  void queueControl(const std::string& bytes);
  // A telnet caller on a connected socket, however it reached us, is asked at once for 8-bit
  // clean, character-at-a-time input with our echo, so that the first key pressed already
  // arrives on its own.
  void openTelnet(int socket);
  void markLost();
  bool flushPending();  // true when nothing is left waiting
  void drainPending(int milliseconds);

  int in_ = -1;
  int out_ = -1;
  bool telnet_;
  bool lost_ = false;

 private:
  void setNonBlocking(bool on);
  // Output refused for want of room: true once that has lasted past the stall limit.
  bool stalledTooLong();
  void dropStalledLine();
  void pump();
  void deliver(const uint8_t* raw, int n);
  int queued() const { return static_cast<int>(queueEnd_ - queueStart_); }

  bool utf8_;
  bool opened_ = false;
  bool suspended_ = false;
  bool rawOutput_;  // nothing to translate: bytes go straight to the descriptor

  // Each source byte's encoded form for this line.
  struct Encoded {
    uint8_t length;
    uint8_t bytes[4];
  };
  std::array<Encoded, 256> encoding_{};

  // The output buffer of our own, room for a whole screen; the descriptor's kernel buffer is
  // the driver's.
  static constexpr size_t kPendingCap = 8192;
  std::string pending_;
  size_t pendingStart_ = 0;

  static constexpr size_t kQueueCap = 4096;
  uint8_t queue_[kQueueCap] = {};
  uint64_t queueStart_ = 0, queueEnd_ = 0;

  telnet::Decoder telnetIn_;
  Utf8Decoder utf8In_;

  int stallLimitMs_ = kStallMilliseconds;
  int64_t stalledSinceMs_ = -1;  // monotonic; -1 while output moves

  int savedInFlags_ = -1, savedOutFlags_ = -1;
  int rawFd_ = -1;
  termios savedTerminal_{};
};

}  // namespace platform
