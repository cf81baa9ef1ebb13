// Numbers as text: decimal output, decimal or "$" hexadecimal input, two-digit forms.
#include <cstdint>

#include "toolbox/toolbox.h"

Str NumberToText(int32_t number) {
  char digits[12];
  int n = 0;
  // Work with the magnitude as unsigned so that -2147483648 has one too.
  uint32_t magnitude = number < 0 ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  Str out;
  if (number < 0) out += '-';
  while (n > 0) out += digits[--n];
  return out;
}

namespace {
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

// Leading spaces, an optional sign, then decimal digits or "$" and up to eight hexadecimal
// digits (their 32-bit pattern, so "$FFFFFFFF" is -1). Anything else, an empty number or a
// decimal value outside the signed 32-bit range is not a number.
bool TextToNumberChecked(const Str& text, int32_t& value) {
  int i = 1;
  const int length = text.length();
  while (i <= length && text.at(i) == ' ') ++i;
  bool negative = false;
  if (i <= length && (text.at(i) == '+' || text.at(i) == '-')) negative = text.at(i++) == '-';
  if (i > length) return false;
  uint64_t magnitude = 0;
  if (text.at(i) == '$') {
    if (++i > length || length - i + 1 > 8) return false;
    for (; i <= length; ++i) {
      int d = hexDigit(text.at(i));
      if (d < 0) return false;
      magnitude = magnitude * 16 + static_cast<uint64_t>(d);
    }
    uint32_t bits = static_cast<uint32_t>(magnitude);
    value = static_cast<int32_t>(negative ? 0u - bits : bits);
    return true;
  }
  for (; i <= length; ++i) {
    char c = text.at(i);
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    if (magnitude > 2147483648ull) return false;
  }
  if (!negative && magnitude > 2147483647ull) return false;
  value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
  return true;
}

int32_t TextToNumber(const Str& text) {
  int32_t value = 0;
  return TextToNumberChecked(text, value) ? value : 0;
}

Str TwoDigits(uint16_t number) {
  Str out = NumberToText(number);
  if (out.length() == 1) out.insert("0", 1);
  return out;
}

// Longer texts come back as they are: nothing is lost, and no caller passes one.
Str TwoDigitText(const Str& digits) {
  if (digits.empty()) return "00";
  if (digits.length() == 1) return Str("0") + digits;
  return digits;
}
