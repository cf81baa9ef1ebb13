// libFuzzer target for the telnet decoder and the UTF-8 reader behind the caller's line. The
// first byte chooses where the stream is cut in two (a read boundary); the rest is what the
// peer sent. The decoded result must not depend on the cut, never be longer than the input,
// and the answers must stay within their cap.
// Build: cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DZYN_FUZZ=ON -DZYN_BENCH=OFF
//        && cmake --build build-fuzz --target telnet_fuzz -j2
// Run:   build-fuzz/tests/telnet_fuzz -max_total_time=60 NEW_DIR tests/fuzz/corpus/telnet
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/posix/line_utf8.h"
#include "platform/telnet.h"

namespace {

struct Result {
  std::string data, replies, characters;
};

void decodePart(platform::telnet::Decoder& d, platform::Utf8Decoder& u, const uint8_t* in, size_t n, Result& r) {
  std::string out(n, '\0');
  const int got = platform::telnet::decode(d, in, static_cast<int>(n), reinterpret_cast<uint8_t*>(out.data()),
                                           r.replies);
  if (got < 0 || static_cast<size_t>(got) > n) abort();
  out.resize(static_cast<size_t>(got));
  r.data += out;
  for (char c : out) {
    uint8_t b = 0;
    if (platform::utf8Feed(u, static_cast<uint8_t>(c), b)) r.characters += static_cast<char>(b);
  }
}

Result decodeCut(const uint8_t* in, size_t n, size_t cut) {
  platform::telnet::Decoder d;
  platform::Utf8Decoder u;
  Result r;
  decodePart(d, u, in, cut, r);
  decodePart(d, u, in + cut, n - cut, r);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* in = data + 1;
  const size_t n = size - 1;
  const size_t cut = n == 0 ? 0 : data[0] % (n + 1);
  Result whole = decodeCut(in, n, 0);
  Result split = decodeCut(in, n, cut);
  // Answers are capped per read, so only the data must match exactly across a cut.
  if (whole.data != split.data || whole.characters != split.characters) abort();
  if (whole.replies.size() > platform::telnet::kReplyCap) abort();
  if (whole.replies.size() % 3 != 0) abort();  // whole IAC commands only
  if (whole.characters.size() > whole.data.size()) abort();
  return 0;
}
