// The caller's line of the tests: bytes the caller "types" are scripted (all at once, or one
// chunk per idle quantum), what the program sends is recorded, and the line can be told to take
// only so many bytes per call, to lose its carrier, or to behave like a modem that hangs up on
// a DTR drop (or never does).
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "platform/line.h"

namespace platform {

class FakeLine : public Line {
 public:
  enum class Modem {
    kNeverDrops,     // carrier changes only when the test sets carrierOn
    kDropsOnDtrLow,  // lowering DTR drops the carrier
    kDropsOnAth0,    // the carrier drops once "ATH0" has been sent
  };

  // ---- what the test sets ----
  bool initSucceeds = true;
  int acceptPerCall = -1;  // bytes sendBlock takes per call; -1 all, 0 none
  bool carrierOn = true;
  Modem modem = Modem::kNeverDrops;
  bool logSends = false;   // also put every send into events

  // Bytes that have arrived from the caller.
  void type(const std::string& bytes) { incoming_ += bytes; }
  // Bytes that arrive one chunk per step(); FakeIdle::onQuantum calls step() to deliver them
  // as time passes. An empty chunk is a quantum in which nothing arrives.
  void typeLater(const std::vector<std::string>& chunks) { later_.insert(later_.end(), chunks.begin(), chunks.end()); }
  void step();
  bool scriptDone() const { return later_.empty(); }

  // ---- what the test reads ----
  std::string output;               // every byte taken by sendBlock
  std::vector<std::string> events;  // "init", "dtr low", "dtr high", "purge input", "purge output",
                                    // "suspend", "resume", and with logSends "send <bytes>"
  int initCalls = 0;
  int sendCalls = 0;
  int readsWithNothingThere = 0;
  const std::string& pendingInput() const { return incoming_; }

  // ---- the Line ----
  bool init() override;
  int sendBlock(const uint8_t* bytes, int count) override;
  void setDtr(bool raise) override;
  bool carrier() override { return carrierOn; }
  bool charReady() override;
  uint8_t readChar() override;
  void purgeOutput() override { events.push_back("purge output"); }
  void purgeInput() override;
  void suspend() override { events.push_back("suspend"); }
  void resume() override { events.push_back("resume"); }

 private:
  std::string incoming_;
  std::deque<std::string> later_;
};

// Makes `fake` the line now, and the line fossilInit opens (through a thin forwarding line),
// recording the ports it was asked for; nullptr restores the real factory and no line.
void useFakeLine(FakeLine* fake);
const std::vector<int>& fakeLinePortsOpened();

}  // namespace platform
