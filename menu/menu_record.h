// The host's menu file records (464 bytes each) and LANGUAGE.RA records (466 bytes), as raw
// bytes with named accessors. What a field means depends on the kind of record; every byte the
// shell does not set is carried through when it copies a record.
#pragma once
#include "session/records.h"

struct MenuRecord {
  static constexpr size_t kSize = 464;
  static constexpr int kNodeBitBytes = 32;
  uint8_t raw[kSize] = {};

  ZYN_U8_FIELD(type, setType, 0)
  ZYN_U16_FIELD(minSecurity, setMinSecurity, 1)
  ZYN_U16_FIELD(maxSecurity, setMaxSecurity, 3)
  // set 0..3 = A..D
  uint8_t requiredFlags(int set) const { return set >= 0 && set < 4 ? raw[9 + set] : 0; }
  void setRequiredFlags(int set, uint8_t v) {
    if (set >= 0 && set < 4) raw[9 + set] = v;
  }
  ZYN_U8_FIELD(flashesPerLine, setFlashesPerLine, 17)
  ZYN_I32_FIELD(idleThreshold, setIdleThreshold, 19)
  ZYN_I32_FIELD(flashDelay, setFlashDelay, 23)
  ZYN_I32_FIELD(width, setWidth, 27)
  ZYN_I32_FIELD(column, setColumn, 31)
  ZYN_I32_FIELD(row, setRow, 35)
  // Node n is bit (n mod 8) of byte (n div 8); nodes beyond the 256 bits are never set.
  bool nodeBit(int n) const { return n >= 0 && n < 8 * kNodeBitBytes && (raw[39 + n / 8] >> (n % 8)) & 1; }
  void setNodeBit(int n, bool on) {
    if (n < 0 || n >= 8 * kNodeBitBytes) return;
    uint8_t bit = static_cast<uint8_t>(1u << (n % 8));
    raw[39 + n / 8] = static_cast<uint8_t>(on ? raw[39 + n / 8] | bit : raw[39 + n / 8] & ~bit);
  }
  ZYN_TEXT_FIELD(displayText, setDisplayText, 131, 135)
  ZYN_TEXT_FIELD(hotkey, setHotkey, 267, 8)
  ZYN_TEXT_FIELD(data, setData, 276, 135)
  ZYN_U8_FIELD(foreground, setForeground, 412)
  ZYN_U8_FIELD(background, setBackground, 413)
};

// The hotkey text that marks an item the host runs without a key (and a screen record).
inline const Str& automaticHotkey() {
  static const Str text = Str::ofChar('\x01');
  return text;
}

// LANGUAGE.RA: record k (from 0) belongs to language k + 1.
struct LanguageRecord {
  static constexpr size_t kSize = 466;
  uint8_t raw[kSize] = {};

  ZYN_TEXT_FIELD(menuDirectory, setMenuDirectory, 83, 60)
  ZYN_TEXT_FIELD(textDirectory, setTextDirectory, 144, 60)
};
