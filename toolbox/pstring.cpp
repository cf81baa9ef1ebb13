/*
 * Gives Str its Pascal-style operations with 1-based positions. Out-of-range positions and counts
 * are clamped or ignored rather than failing, and any growth is cut at 255 characters.
 */
#include "toolbox/pstring.h"

Str Str::copy(int pos, int count) const {
  if (pos < 1) pos = 1;
  if (pos > len_ || count <= 0) return Str();
  // Characters left from pos onward: copy(4, 10) on "abcde" gives n = 2, so the result is "de".
  int n = len_ - pos + 1;
  if (count < n) n = count;
  return Str(buf_ + pos - 1, static_cast<size_t>(n));
}

int Str::find(const Str& sub, int from) const {
  if (sub.len_ == 0 || from < 1) return 0;
  auto at = view().find(sub.view(), static_cast<size_t>(from - 1));
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

void Str::erase(int pos, int count) {
  if (pos < 1 || pos > len_ || count <= 0) return;
  int tail = len_ - (pos - 1);
  // A count that reaches past the end only truncates: erase(3, 99) on "abcde" leaves "ab".
  if (count >= tail) { len_ = static_cast<uint8_t>(pos - 1); return; }
  std::memmove(buf_ + pos - 1, buf_ + pos - 1 + count, static_cast<size_t>(tail - count));
  len_ = static_cast<uint8_t>(len_ - count);
}

void Str::insert(const Str& s, int pos) {
  if (pos < 1) pos = 1;
  if (pos > len_ + 1) pos = len_ + 1;
  std::string joined = str();
  joined.insert(static_cast<size_t>(pos - 1), s.view());
  // assign keeps the first 255 characters, so inserting into a long text loses its tail.
  assign(joined.data(), joined.size());
}

void Str::append(const char* p, size_t n) {
  size_t room = static_cast<size_t>(kMax - len_);
  if (n > room) n = room;
  std::memcpy(buf_ + len_, p, n);
  len_ = static_cast<uint8_t>(len_ + n);
}
