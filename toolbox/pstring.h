// Counted strings: at most 255 characters in code page 437, positions 1-based.
// Every operation that would grow a text past 255 characters keeps the first 255.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class Str {
 public:
  static constexpr int kMax = 255;

  Str() = default;
  Str(const char* s) { assign(s, std::strlen(s)); }
  Str(std::string_view s) { assign(s.data(), s.size()); }
  Str(const std::string& s) { assign(s.data(), s.size()); }
  Str(const char* p, size_t n) { assign(p, n); }
  static Str ofChar(char c) { return Str(&c, 1); }

  int length() const { return len_; }
  bool empty() const { return len_ == 0; }
  const char* data() const { return buf_; }
  char* data() { return buf_; }
  std::string_view view() const { return {buf_, len_}; }
  std::string str() const { return std::string(buf_, len_); }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(buf_); }

  // 1-based character access; index must lie in 1..length().
  char at(int pos) const { return buf_[pos - 1]; }
  char& at(int pos) { return buf_[pos - 1]; }
  uint8_t byteAt(int pos) const { return static_cast<uint8_t>(buf_[pos - 1]); }

  // Cuts or extends (with the bytes already in the buffer) to n, clamped to 0..255.
  void setLength(int n) { len_ = static_cast<uint8_t>(n < 0 ? 0 : n > kMax ? kMax : n); }

  // Pascal's Copy: count characters from position pos (1-based); out-of-range parts give less.
  Str copy(int pos, int count) const;
  // Pascal's Pos: 1-based position of sub, 0 when absent or sub is empty.
  int find(const Str& sub, int from = 1) const;
  // Pascal's Delete and Insert.
  void erase(int pos, int count);
  void insert(const Str& s, int pos);

  Str& operator+=(const Str& o) { append(o.buf_, o.len_); return *this; }
  Str& operator+=(char c) { append(&c, 1); return *this; }
  friend Str operator+(Str a, const Str& b) { a += b; return a; }
  friend Str operator+(Str a, const char* b) { a += Str(b); return a; }
  friend Str operator+(Str a, char c) { a += c; return a; }
  friend bool operator==(const Str& a, const Str& b) { return a.view() == b.view(); }
  friend bool operator==(const Str& a, const char* b) { return a.view() == std::string_view(b); }

  void append(const char* p, size_t n);

 private:
  void assign(const char* p, size_t n) {
    len_ = static_cast<uint8_t>(n > kMax ? kMax : n);
    std::memcpy(buf_, p, len_);
  }
  uint8_t len_ = 0;
  char buf_[kMax] = {};
};
