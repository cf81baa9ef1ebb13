#include "platform/telnet.h"

#include <array>

namespace platform::telnet {
namespace {

enum State : uint8_t { kData, kAfterCr, kAfterIac, kOption, kSub, kSubIac, kStates };
enum ByteClass : uint8_t { cOther, cNul, cLf, cCr, cSe, cSb, cNegotiation, cIac, kClasses };
enum Action : uint8_t {
  aEmit,       // the byte is data
  aDrop,       // the byte is swallowed
  aEmitFF,     // IAC IAC: one data byte FFh
  aCommand,    // WILL/WONT/DO/DONT: remember it until the option byte
  aNegotiate,  // the option byte of a negotiation
  aSubStart,   // IAC SB: skip until IAC SE
  aSubCount,   // one more byte inside a subnegotiation (capped)
};

struct Step {
  Action action;
  State next;
};

constexpr std::array<ByteClass, 256> kClassOf = [] {
  std::array<ByteClass, 256> c{};
  c[0] = cNul;
  c['\n'] = cLf;
  c['\r'] = cCr;
  c[kSe] = cSe;
  c[kSb] = cSb;
  c[kWill] = c[kWont] = c[kDo] = c[kDont] = cNegotiation;
  c[kIac] = cIac;
  return c;
}();

using Row = std::array<Step, kClasses>;

constexpr Row row(Step other, Step nul, Step lf, Step cr, Step se, Step sb, Step neg, Step iac) {
  return Row{other, nul, lf, cr, se, sb, neg, iac};
}

// Rows: the decoder's state; columns: the class of the next byte.
constexpr std::array<Row, kStates> kTable = {
    //        other              NUL                LF                 CR
    //        SE                 SB                 WILL..DONT         IAC
    // Data: bytes 240..254 are ordinary data unless IAC came first.
    row({aEmit, kData}, {aEmit, kData}, {aEmit, kData}, {aEmit, kAfterCr},
        {aEmit, kData}, {aEmit, kData}, {aEmit, kData}, {aDrop, kAfterIac}),
    // After CR: CR NUL and CR LF both mean the one CR already given.
    row({aEmit, kData}, {aDrop, kData}, {aDrop, kData}, {aEmit, kAfterCr},
        {aEmit, kData}, {aEmit, kData}, {aEmit, kData}, {aDrop, kAfterIac}),
    // After IAC: NOP, GA, AYT, a stray SE and the like carry nothing for us.
    row({aDrop, kData}, {aDrop, kData}, {aDrop, kData}, {aDrop, kData},
        {aDrop, kData}, {aSubStart, kSub}, {aCommand, kOption}, {aEmitFF, kData}),
    // The option byte of WILL/WONT/DO/DONT, whatever its value.
    row({aNegotiate, kData}, {aNegotiate, kData}, {aNegotiate, kData}, {aNegotiate, kData},
        {aNegotiate, kData}, {aNegotiate, kData}, {aNegotiate, kData}, {aNegotiate, kData}),
    // Inside a subnegotiation: we take part in none, so its bytes are skipped.
    row({aSubCount, kSub}, {aSubCount, kSub}, {aSubCount, kSub}, {aSubCount, kSub},
        {aSubCount, kSub}, {aSubCount, kSub}, {aSubCount, kSub}, {aSubCount, kSubIac}),
    // IAC inside a subnegotiation: SE ends it, IAC IAC is a data byte of it; a negotiation
    // here means the peer cut the subnegotiation short, so it is taken as one.
    row({aDrop, kData}, {aDrop, kData}, {aDrop, kData}, {aDrop, kData},
        {aDrop, kData}, {aSubStart, kSub}, {aCommand, kOption}, {aSubCount, kSub}),
};

void reply(std::string& replies, uint8_t command, uint8_t option) {
  if (replies.size() + 3 > kReplyCap) return;
  replies += static_cast<char>(kIac);
  replies += static_cast<char>(command);
  replies += static_cast<char>(option);
}

// One side of one option. `enable` is the peer asking for it on (DO for ours, WILL for
// theirs); `yes`/`no` are our answers (WILL/WONT or DO/DONT).
void negotiateSide(OptionState& side, bool supported, bool enable, uint8_t yes, uint8_t no,
                   uint8_t option, std::string& replies) {
  if (enable) {
    if (side == kOn) return;  // already agreed: no answer, so no loop
    if (side == kWantOn) {    // the answer to our own request
      side = kOn;
      return;
    }
    if (supported) {
      side = kOn;
      reply(replies, yes, option);
    } else {
      reply(replies, no, option);  // refused politely; the state stays off
    }
  } else {
    if (side == kOn) reply(replies, no, option);  // acknowledge the switch off
    side = kOff;                                  // a refusal of our request needs no answer
  }
}

void negotiate(Decoder& d, uint8_t option, std::string& replies) {
  switch (d.command) {
    case kDo:
    case kDont:
      negotiateSide(d.ours[option], weSupport(option), d.command == kDo, kWill, kWont, option,
                    replies);
      break;
    default:
      negotiateSide(d.theirs[option], peerMaySupport(option), d.command == kWill, kDo, kDont,
                    option, replies);
      break;
  }
}

}  // namespace

bool weSupport(uint8_t option) {
  return option == kOptBinary || option == kOptEcho || option == kOptSuppressGoAhead;
}

bool peerMaySupport(uint8_t option) {
  return option == kOptBinary || option == kOptSuppressGoAhead;
}

int decode(Decoder& d, const uint8_t* in, int count, uint8_t* out, std::string& replies) {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t byte = in[i];
    const Step step = kTable[d.state][kClassOf[byte]];
    State next = step.next;
    switch (step.action) {
      case aEmit: out[n++] = byte; break;
      case aDrop: break;
      case aEmitFF: out[n++] = kIac; break;
      case aCommand: d.command = byte; break;
      case aNegotiate: negotiate(d, byte, replies); break;
      case aSubStart: d.subnegotiationLength = 0; break;
      case aSubCount:
        if (++d.subnegotiationLength >= kSubnegotiationCap) next = kData;
        break;
    }
    d.state = next;
  }
  return n;
}

void startServerNegotiation(Decoder& d, std::string& replies) {
  const struct {
    uint8_t command, option;
  } opening[] = {{kWill, kOptBinary}, {kDo, kOptBinary}, {kWill, kOptSuppressGoAhead},
                 {kWill, kOptEcho}};
  for (auto [command, option] : opening) {
    OptionState& side = command == kWill ? d.ours[option] : d.theirs[option];
    if (side != kOff) continue;
    side = kWantOn;
    reply(replies, command, option);
  }
}

void resetToData(Decoder& d) { d.state = kData; }

int encode(const uint8_t* in, int count, uint8_t* out) {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    out[n++] = in[i];
    if (in[i] == kIac) out[n++] = kIac;
  }
  return n;
}

}  // namespace platform::telnet
