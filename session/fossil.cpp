// The caller's line through the FOSSIL operations. The line behind them is the platform's; in
// local mode nothing here reaches it.
#include <cstring>
#include <memory>

#include "platform/line.h"
#include "session/session.h"

uint16_t fossilPortIndex = 0;

namespace {

// The line opened for a port stays open for the whole run: the port is "opened" again at every
// menu cycle and after every external program, and a caller must not be asked to connect anew.
std::unique_ptr<platform::Line> openedLine;
int openedPort = -1;
platform::LineFactory openedBy = nullptr;

platform::Line* remoteLine() { return session.localMode ? nullptr : platform::line(); }

}  // namespace

bool fossilInit(int port) {
  fossilPortIndex = static_cast<uint16_t>(port - 1);
  const platform::LineFactory factory = platform::lineFactory();
  const bool reuse = openedLine && openedPort == port && openedBy == factory &&
                     platform::line() == openedLine.get();
  if (!reuse) {
    if (platform::line() == openedLine.get()) platform::setLine(nullptr);
    openedLine = factory(port);
    openedPort = port;
    openedBy = factory;
    if (!openedLine) return false;
    platform::setLine(openedLine.get());
  }
  return openedLine->init();
}

void fossilSendBlock(const uint8_t* bytes, int count) {
  platform::Line* line = remoteLine();
  if (!line || count <= 0) return;
  // A work copy: the supervision tick between retries may draw and send, and the caller's
  // bytes must stay as they were handed over.
  uint8_t work[255];
  while (count > 0) {
    const int block = count < 255 ? count : 255;
    std::memcpy(work, bytes, static_cast<size_t>(block));
    int sent = 0;
    int attempts = 0;
    while (sent < block) {
      ++attempts;
      if (attempts >= 2) releaseTimeSlice();
      if (attempts == 25) {
        attempts = 1;
        if (host.hostFilesLoaded) supervisionTick();
      }
      line = platform::line();
      if (!line) return;
      const int taken = line->sendBlock(work + sent, block - sent);
      if (taken > 0) sent += taken < block - sent ? taken : block - sent;
    }
    bytes += block;
    count -= block;
  }
}

void fossilSetDtr(bool raise) {
  if (platform::Line* line = remoteLine()) line->setDtr(raise);
}

bool carrierDetected() {
  if (session.localMode) return true;
  platform::Line* line = platform::line();
  return line && line->carrier();
}

bool fossilCharReady() {
  platform::Line* line = remoteLine();
  return line && line->charReady();
}

uint8_t fossilReadChar() {
  platform::Line* line = remoteLine();
  return line ? line->readChar() : 0;
}

void fossilPurgeOutput() {
  if (platform::Line* line = remoteLine()) line->purgeOutput();
}

void fossilPurgeInput() {
  if (platform::Line* line = remoteLine()) line->purgeInput();
}
