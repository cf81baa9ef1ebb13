// Telnet on the caller's line, as pure byte work: the decoder takes what the peer sent and gives
// back the data bytes plus the negotiation answers to send; the encoder doubles FFh on output.
// No I/O here, so every stream (cut anywhere, garbled, endless) is tested as bytes in, bytes out.
#pragma once
#include <cstdint>
#include <string>

namespace platform::telnet {

enum : uint8_t {
  kSe = 240, kNop = 241, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kIac = 255,
};
enum : uint8_t { kOptBinary = 0, kOptEcho = 1, kOptSuppressGoAhead = 3 };

// Subnegotiations we never asked for are skipped; past this many bytes one is taken as garbage
// and decoding goes back to data, so an endless one cannot swallow the caller's keys.
constexpr int kSubnegotiationCap = 512;
// Answers not yet sent are capped too: a peer flooding requests at a stalled line gets fewer
// answers, never unbounded memory.
constexpr size_t kReplyCap = 1024;

// Our side and the peer's side of one option (RFC 1143 without the queue bit: a request is
// answered only when it changes the state, so two agents never loop).
enum OptionState : uint8_t { kOff = 0, kOn = 1, kWantOn = 2 };

struct Decoder {
  uint8_t state = 0;    // row of the decoder table
  uint8_t command = 0;  // WILL/WONT/DO/DONT waiting for its option byte
  int subnegotiationLength = 0;
  OptionState ours[256] = {};
  OptionState theirs[256] = {};
};

// Options we agree to perform (WILL) and to let the peer perform (DO).
bool weSupport(uint8_t option);
bool peerMaySupport(uint8_t option);

// Decodes `count` bytes from the peer; writes the data bytes to `out` (room for `count` bytes is
// always enough) and returns how many; answers for the peer are appended to `replies`.
int decode(Decoder& d, const uint8_t* in, int count, uint8_t* out, std::string& replies);

// The opening of a server that wants 8-bit clean, character-at-a-time, server-echo mode:
// WILL BINARY, DO BINARY, WILL SGA, WILL ECHO. Marks them requested in `d`.
void startServerNegotiation(Decoder& d, std::string& replies);

// Forgets a command cut in the middle (another program used the connection meanwhile).
void resetToData(Decoder& d);

// Copies `count` data bytes to `out` with FFh doubled; `out` needs room for 2 * count.
int encode(const uint8_t* in, int count, uint8_t* out);

}  // namespace platform::telnet
