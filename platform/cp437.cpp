#include "platform/cp437.h"

#include <algorithm>
#include <array>

namespace platform {
namespace {

// The glyphs of bytes 00h-1Fh; 00h is drawn as a blank.
constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Bytes 80h-FFh.
constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

struct Reverse {
  char32_t code;
  uint8_t byte;
};

// Characters typed for the PC glyph that look the same but have their own code points.
constexpr Reverse kAlternatives[] = {
    {0x03B2, 0xE1},  // Greek beta for the sharp s
    {0x03BC, 0xE6},  // Greek mu for the micro sign
    {0x2126, 0xEA},  // ohm sign
    {0x2211, 0xE4},  // n-ary sum
    {0x2208, 0xEE},  // element of
    {0x2205, 0xED},  // empty set
    {0x00F8, 0xED},  // o with stroke, as often drawn for phi
};

// 01h-1Fh, 7Fh, 80h-FFh and the alternatives; byte 0's blank is not mapped back.
constexpr size_t kReverseSize = 31 + 1 + 128 + std::size(kAlternatives);

// Code point -> byte for everything at or above 80h, sorted for a binary search.
constexpr std::array<Reverse, kReverseSize> makeReverse() {
  std::array<Reverse, kReverseSize> r{};
  size_t n = 0;
  for (int i = 1; i < 32; ++i) r[n++] = {kLow[i], static_cast<uint8_t>(i)};
  r[n++] = {0x2302, 0x7F};
  for (int i = 0; i < 128; ++i) r[n++] = {kHigh[i], static_cast<uint8_t>(0x80 + i)};
  for (const Reverse& a : kAlternatives) r[n++] = a;
  std::sort(r.begin(), r.end(), [](Reverse a, Reverse b) { return a.code < b.code; });
  return r;
}

constexpr auto kReverse = makeReverse();

}  // namespace

char32_t cp437Glyph(uint8_t c) {
  if (c < 32) return kLow[c];
  if (c == 0x7F) return 0x2302;
  if (c < 0x80) return c;
  return kHigh[c - 0x80];
}

uint8_t unicodeToCp437(char32_t u) {
  if (u < 0x80) return static_cast<uint8_t>(u);
  auto it = std::lower_bound(kReverse.begin(), kReverse.end(), u,
                             [](Reverse r, char32_t code) { return r.code < code; });
  return (it != kReverse.end() && it->code == u) ? it->byte : '?';
}

void appendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

void appendCp437AsUtf8(std::string& out, uint8_t c) { appendUtf8(out, cp437Glyph(c)); }

std::string cp437TextToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto c = static_cast<uint8_t>(ch);
    if (c < 0x20 || c == 0x7F) out += ch;
    else appendCp437AsUtf8(out, c);
  }
  return out;
}

Utf8Result utf8ToCp437(std::string_view bytes, uint8_t& out, size_t& used) {
  used = 0;
  if (bytes.empty()) return Utf8Result::kIncomplete;
  auto b0 = static_cast<uint8_t>(bytes[0]);
  if (b0 < 0x80) {
    out = b0;
    used = 1;
    return Utf8Result::kCharacter;
  }
  size_t length = 0;
  char32_t code = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte; narrower after some leads
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    code = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    code = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;   // overlong
    if (b0 == 0xED) high = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    code = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;   // overlong
    if (b0 == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    out = '?';
    used = 1;
    return Utf8Result::kCharacter;
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return Utf8Result::kIncomplete;
    auto b = static_cast<uint8_t>(bytes[i]);
    uint8_t lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
    if (b < lo || b > hi) {
      out = '?';
      used = i;  // the bad byte starts the next character
      return Utf8Result::kCharacter;
    }
    code = (code << 6) | (b & 0x3F);
  }
  out = unicodeToCp437(code);
  used = length;
  return Utf8Result::kCharacter;
}

std::string utf8TextToCp437(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    uint8_t c = 0;
    size_t used = 0;
    if (utf8ToCp437(bytes, c, used) == Utf8Result::kIncomplete) {
      out += '?';
      break;
    }
    out += static_cast<char>(c);
    bytes.remove_prefix(used);
  }
  return out;
}

}  // namespace platform
