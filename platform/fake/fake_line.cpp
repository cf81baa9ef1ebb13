#include "platform/fake/fake_line.h"

#include <memory>

namespace platform {

void FakeLine::step() {
  if (later_.empty()) return;
  incoming_ += later_.front();
  later_.pop_front();
}

bool FakeLine::init() {
  ++initCalls;
  events.push_back("init");
  return initSucceeds;
}

int FakeLine::sendBlock(const uint8_t* bytes, int count) {
  ++sendCalls;
  int taken = count;
  if (acceptPerCall >= 0 && acceptPerCall < taken) taken = acceptPerCall;
  if (taken <= 0) return 0;
  std::string sent(reinterpret_cast<const char*>(bytes), static_cast<size_t>(taken));
  output += sent;
  if (logSends) events.push_back("send " + sent);
  if (modem == Modem::kDropsOnAth0 && output.find("ATH0") != std::string::npos) carrierOn = false;
  return taken;
}

void FakeLine::setDtr(bool raise) {
  events.push_back(raise ? "dtr high" : "dtr low");
  if (!raise && modem == Modem::kDropsOnDtrLow) carrierOn = false;
}

bool FakeLine::charReady() { return !incoming_.empty(); }

uint8_t FakeLine::readChar() {
  // The real driver waits; here the script is played on until a byte comes.
  while (incoming_.empty() && !later_.empty()) step();
  if (incoming_.empty()) {
    ++readsWithNothingThere;
    return 0;
  }
  uint8_t byte = static_cast<uint8_t>(incoming_.front());
  incoming_.erase(0, 1);
  return byte;
}

void FakeLine::purgeInput() {
  events.push_back("purge input");
  incoming_.clear();
}

namespace {

FakeLine* installed = nullptr;
std::vector<int> portsOpened;

// Owned by whoever opened the port; the fake itself stays the test's.
class Forwarder : public Line {
 public:
  bool init() override { return installed && installed->init(); }
  int sendBlock(const uint8_t* bytes, int count) override {
    return installed ? installed->sendBlock(bytes, count) : 0;
  }
  void setDtr(bool raise) override {
    if (installed) installed->setDtr(raise);
  }
  bool carrier() override { return installed && installed->carrier(); }
  bool charReady() override { return installed && installed->charReady(); }
  uint8_t readChar() override { return installed ? installed->readChar() : 0; }
  void purgeOutput() override {
    if (installed) installed->purgeOutput();
  }
  void purgeInput() override {
    if (installed) installed->purgeInput();
  }
  void suspend() override {
    if (installed) installed->suspend();
  }
  void resume() override {
    if (installed) installed->resume();
  }
};

std::unique_ptr<Line> openFake(int port) {
  portsOpened.push_back(port);
  return std::make_unique<Forwarder>();
}

}  // namespace

void useFakeLine(FakeLine* fake) {
  installed = fake;
  portsOpened.clear();
  setLineFactory(fake ? openFake : nullptr);
  // The fake is the line at once (for tests that never open the port); fossilInit opens it
  // afresh through the factory, so nothing is carried over from an earlier test.
  setLine(fake);
}

const std::vector<int>& fakeLinePortsOpened() { return portsOpened; }

}  // namespace platform
