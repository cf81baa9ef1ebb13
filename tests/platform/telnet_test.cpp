/*
 * Checks the telnet decoder against a table of inputs, each paired with the data it should yield
 * and the replies it should queue. Every short input is also fed split at every position, so a
 * command, a CR and its NUL, or a subnegotiation can straddle two reads. A Decoder keeps its
 * negotiation state between decode calls, which the server-opening test relies on when it feeds
 * one decoder several times. Further tests bound the replies under a request flood, run random
 * bytes through the decoder, and round-trip encoder output through it.
 */
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tn = platform::telnet;

namespace {

// Holds the bytes passed through as data, and separately the reply bytes the decoder asks to send
// back.
struct Decoded {
  std::string data;
  std::string replies;
};

// Feeds `input` in pieces cut at the given positions, as reads from a socket would come.
Decoded feed(tn::Decoder& d, const std::string& input, const std::vector<size_t>& cuts = {}) {
  Decoded r;
  size_t from = 0;
  // The input's end is always added as a last piece; for "abc" with cuts {1} the pieces are "a"
  // and "bc", and a cut at 0 or at the end gives an empty piece.
  std::vector<size_t> ends = cuts;
  ends.push_back(input.size());
  for (size_t to : ends) {
    if (to < from) continue;
    // The buffer is as long as the piece, because the decoder is expected never to produce more
    // bytes than it reads.
    std::string out(to - from, '\0');
    int n = tn::decode(d, reinterpret_cast<const uint8_t*>(input.data() + from), static_cast<int>(to - from),
                       reinterpret_cast<uint8_t*>(out.data()), r.replies);
    EXPECT_LE(n, static_cast<int>(to - from));
    r.data += out.substr(0, static_cast<size_t>(n));
    from = to;
  }
  return r;
}

// A fresh decoder for each input, so no negotiation state carries over from another case.
Decoded feed(const std::string& input) {
  tn::Decoder d;
  return feed(d, input);
}

// The 127 bytes from 0x80 to 0xFE; 0xFF is left out because it is IAC.
std::string allHighBytesButIac() {
  std::string s;
  for (int b = 0x80; b < 0xFF; ++b) s += static_cast<char>(b);
  return s;
}

const std::string IAC = "\xFF";
const std::string WILL = "\xFB", WONT = "\xFC", DO = "\xFD", DONT = "\xFE", SB = "\xFA", SE = "\xF0";
const std::string BINARY(1, '\0'), ECHO = "\x01", SGA = "\x03", TTYPE = "\x18", NAWS = "\x1F";

struct Case {
  const char* what;
  std::string in, data, replies;
};

const std::vector<Case>& cases() {
  // In the endless subnegotiation row, the expected data is derived from the cap: with a cap of
  // 200, the 700 'y's leave 501 of them plus the 'z'.
  static const std::vector<Case> table = {
      {"plain text", "hello", "hello", ""},
      {"8-bit bytes pass", allHighBytesButIac(), allHighBytesButIac(), ""},
      {"IAC IAC is one FFh", "a" + IAC + IAC + "b", "a" + IAC + "b", ""},
      {"CR NUL is CR", std::string("x\r\0y", 4), "x\ry", ""},
      {"CR LF is CR", "x\r\ny", "x\ry", ""},
      {"CR CR LF is two CRs", "\r\r\n", "\r\r", ""},
      {"CR then a letter", "\rA", "\rA", ""},
      {"a lone LF stays", "a\nb", "a\nb", ""},
      {"NUL flood passes", std::string(1000, '\0'), std::string(1000, '\0'), ""},
      {"only the NUL after CR goes", "\r" + std::string(1000, '\0'), "\r" + std::string(999, '\0'), ""},
      {"commands without option carry nothing", IAC + "\xF1" + IAC + "\xF9" + IAC + "\xF6" + "k", "k", ""},
      {"stray IAC SE is dropped", IAC + SE + "k", "k", ""},
      {"unknown DO refused", IAC + DO + TTYPE, "", IAC + WONT + TTYPE},
      {"unknown WILL refused", IAC + WILL + NAWS, "", IAC + DONT + NAWS},
      {"DONT and WONT of options that are off need no answer", IAC + DONT + TTYPE + IAC + WONT + NAWS, "", ""},
      {"DO BINARY agreed once", IAC + DO + BINARY + IAC + DO + BINARY, "", IAC + WILL + BINARY},
      {"WILL SGA agreed", IAC + WILL + SGA, "", IAC + DO + SGA},
      {"DO ECHO agreed", IAC + DO + ECHO, "", IAC + WILL + ECHO},
      {"the peer may not echo", IAC + WILL + ECHO, "", IAC + DONT + ECHO},
      {"switched off after on: acknowledged once",
       IAC + DO + BINARY + IAC + DONT + BINARY + IAC + DONT + BINARY, "", IAC + WILL + BINARY + IAC + WONT + BINARY},
      {"subnegotiation skipped", "a" + IAC + SB + TTYPE + "\x01" + IAC + SE + "b", "ab", ""},
      {"IAC IAC inside a subnegotiation", IAC + SB + NAWS + IAC + IAC + "\x10" + IAC + SE + "b", "b", ""},
      {"subnegotiation cut by a negotiation", IAC + SB + TTYPE + "xx" + IAC + WILL + NAWS + "b", "b",
       IAC + DONT + NAWS},
      {"endless subnegotiation gives the line back",
       IAC + SB + TTYPE + std::string(700, 'y') + "z",
       std::string(700 + 1 - tn::kSubnegotiationCap, 'y') + "z", ""},
      {"bytes 240-254 are data without IAC", "\xF0\xFA\xFB\xFE", "\xF0\xFA\xFB\xFE", ""},
  };
  return table;
}

}  // namespace

TEST(TelnetDecoder, Table) {
  for (const Case& c : cases()) {
    Decoded r = feed(c.in);
    EXPECT_EQ(r.data, c.data) << c.what;
    EXPECT_EQ(r.replies, c.replies) << c.what;
  }
}

// A read can end anywhere, inside a command or between CR and its NUL.
TEST(TelnetDecoder, StreamsCutAnywhereDecodeAlike) {
  for (const Case& c : cases()) {
    // Skips long inputs, which keeps the loops below (one decoder per cut position) small.
    if (c.in.size() > 64) continue;
    for (size_t cut = 0; cut <= c.in.size(); ++cut) {
      tn::Decoder d;
      Decoded r = feed(d, c.in, {cut});
      EXPECT_EQ(r.data, c.data) << c.what << " cut at " << cut;
      EXPECT_EQ(r.replies, c.replies) << c.what << " cut at " << cut;
    }
    std::vector<size_t> everyByte;
    // Cuts at 1 through size-1 make every piece a single byte.
    for (size_t i = 1; i < c.in.size(); ++i) everyByte.push_back(i);
    tn::Decoder d;
    Decoded r = feed(d, c.in, everyByte);
    EXPECT_EQ(r.data, c.data) << c.what << " byte by byte";
    EXPECT_EQ(r.replies, c.replies) << c.what << " byte by byte";
  }
}

TEST(TelnetDecoder, ServerOpeningThenAcknowledgementsNeedNoAnswer) {
  tn::Decoder d;
  std::string opening;
  tn::startServerNegotiation(d, opening);
  EXPECT_EQ(opening, IAC + WILL + BINARY + IAC + DO + BINARY + IAC + WILL + SGA + IAC + WILL + ECHO);
  Decoded r = feed(d, IAC + DO + BINARY + IAC + WILL + BINARY + IAC + DO + SGA + IAC + DONT + ECHO + "ok");
  EXPECT_EQ(r.data, "ok");
  EXPECT_EQ(r.replies, "");  // acknowledgements and a refusal of our own request
  // ours and theirs are indexed by option code: BINARY is 0 and ECHO is 1. The peer's DONT ECHO
  // switched off our WILL ECHO.
  EXPECT_EQ(d.ours[1], tn::kOff);
  EXPECT_EQ(d.ours[0], tn::kOn);
  EXPECT_EQ(d.theirs[0], tn::kOn);
  // The peer changes its mind later: now the request is answered.
  EXPECT_EQ(feed(d, IAC + DO + ECHO).replies, IAC + WILL + ECHO);
  std::string again;
  tn::startServerNegotiation(d, again);
  // The second call writes nothing, since every option has already been requested.
  EXPECT_EQ(again, "");  // nothing asked twice
}

TEST(TelnetDecoder, RequestFloodKeepsAnswersBounded) {
  std::string flood;
  for (int i = 0; i < 2000; ++i) flood += IAC + DO + TTYPE;
  Decoded r = feed(flood);
  EXPECT_EQ(r.data, "");
  // Each DO TTYPE alone would earn a three-byte WONT TTYPE, 6000 bytes in all, but the replies are
  // held to kReplyCap.
  EXPECT_LE(r.replies.size(), tn::kReplyCap);
  EXPECT_GT(r.replies.size(), 0u);
}

TEST(TelnetDecoder, GarbageNeverGrowsAndLeavesDecoderUsable) {
  std::mt19937 random(1234);
  std::string garbage(100000, '\0');
  // About one byte in seven is forced to IAC, so commands and subnegotiations start often.
  for (char& c : garbage) c = static_cast<char>(random() % 7 == 0 ? 0xFF : random() & 0xFF);
  tn::Decoder d;
  Decoded r = feed(d, garbage, {1, 17, 4096, 50000});
  EXPECT_LE(r.data.size(), garbage.size());
  // Whatever state the garbage left, a completed subnegotiation and new data get through.
  Decoded after = feed(d, IAC + SE + IAC + SE + "\x01" "done");
  EXPECT_NE(after.data.find("done"), std::string::npos);
}

TEST(TelnetEncoder, DoublesIacAndRoundTrips) {
  std::string in;
  // Every byte value except CR, so IAC (0xFF, the last byte) is the only byte the encoder has to
  // double.
  for (int b = 0; b < 256; ++b)
    if (b != '\r') in += static_cast<char>(b);
  // Twice the input length, enough even if every byte were doubled.
  std::string out(in.size() * 2, '\0');
  int n = tn::encode(reinterpret_cast<const uint8_t*>(in.data()), static_cast<int>(in.size()),
                     reinterpret_cast<uint8_t*>(out.data()));
  out.resize(static_cast<size_t>(n));
  EXPECT_EQ(out.size(), in.size() + 1);
  EXPECT_EQ(out.substr(out.size() - 2), IAC + IAC);
  // Decoding turns the doubled IAC back into one 0xFF byte, which gives back the input.
  EXPECT_EQ(feed(out).data, in);
}
