#include "platform/keydecode.h"

#include <array>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace platform {
namespace {

// ---- The US keyboard: which key types which character ----

struct KeyRow {
  uint8_t firstScan;
  const char* plain;
  const char* shifted;
};

constexpr KeyRow kKeyRows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

constexpr std::array<uint8_t, 128> makeScanTable() {
  std::array<uint8_t, 128> t{};
  for (const KeyRow& row : kKeyRows)
    for (int i = 0; row.plain[i]; ++i) {
      t[static_cast<uint8_t>(row.plain[i])] = static_cast<uint8_t>(row.firstScan + i);
      t[static_cast<uint8_t>(row.shifted[i])] = static_cast<uint8_t>(row.firstScan + i);
    }
  t[' '] = 0x39;
  return t;
}

constexpr auto kScanOf = makeScanTable();

// Control characters that are keys of their own rather than Ctrl+letter.
struct ControlKey {
  uint8_t byte;
  KeyPair key;
};
constexpr ControlKey kControlKeys[] = {
    {0x00, {0x00, 0x03}},  // Ctrl-@: the BIOS gave 0/03 (Ctrl-2)
    {0x08, {0x08, kScanBackspace}},
    {0x09, {0x09, kScanTab}},
    {0x0D, {0x0D, kScanEnter}},
    {0x1B, {0x1B, kScanEscape}},
    {0x1C, {0x1C, 0x2B}},  // Ctrl-backslash
    {0x1D, {0x1D, 0x1B}},  // Ctrl-]
    {0x1E, {0x1E, 0x07}},  // Ctrl-^ (Ctrl-6)
    {0x1F, {0x1F, 0x0C}},  // Ctrl-_ (Ctrl-minus)
    {0x7F, {0x08, kScanBackspace}},  // terminals send DEL for Backspace; DOS programs expect 08h
};

// ---- Extended keys: scan codes plain, with Shift, with Ctrl, with Alt ----

enum KeyId : uint8_t {
  kUp, kDown, kRight, kLeft, kHome, kEnd, kPgUp, kPgDn, kIns, kDel,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12, kShiftTab, kNoKey,
};

struct ExtendedKey {
  uint8_t plain, shift, ctrl, alt;
};

constexpr ExtendedKey kExtended[] = {
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x49, 0x49, 0x84, 0x99},  // PgUp
    {0x51, 0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x53, 0x93, 0xA3},  // Del
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},  // F1-F3
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},  // F4-F6
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},  // F7-F9
    {0x44, 0x5D, 0x67, 0x71},                                                      // F10
    {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},                            // F11, F12
    {0x0F, 0x0F, 0x0F, 0x0F},  // Shift-Tab
};

// Final byte of "ESC [" or "ESC O" without a key number.
constexpr KeyId finalKey(uint8_t final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF2;
    case 'R': return kF3;
    case 'S': return kF4;
    case 'Z': return kShiftTab;
    default: return kNoKey;  // E, G: the keypad's centre key, which has no code
  }
}

// The number of "ESC [ n ~" (VT220; 7 and 8 are rxvt's Home and End).
constexpr KeyId tildeKey(int n) {
  constexpr KeyId keys[] = {
      kNoKey, kHome, kIns, kDel, kEnd, kPgUp, kPgDn, kHome, kEnd, kNoKey,  // 0-9
      kNoKey, kF1, kF2, kF3, kF4, kF5, kNoKey, kF6, kF7, kF8,              // 10-19
      kF9, kF10, kNoKey, kF11, kF12,                                       // 20-24
  };
  return n >= 0 && n < static_cast<int>(std::size(keys)) ? keys[n] : kNoKey;
}

// ---- The state machine ----

enum State : uint8_t {
  kGround,     // every byte is a key
  kEscape,     // after ESC
  kEscEsc,     // after ESC ESC: Alt on a sequence that follows, or two ESC keys
  kCsiEntry,   // after ESC [
  kCsi,        // collecting the parameters of ESC [
  kCsiIgnore,  // a sequence no key sends: skipped up to its final byte
  kSs3,        // after ESC O
  kLinuxFn,    // after ESC [ [ (the Linux console's F1-F5)
  kUtf8,       // inside a UTF-8 character
  kStateCount,
};

enum Action : uint8_t {
  kNone,
  kKey,              // the byte is a key
  kStart,            // a sequence starts: parameters cleared
  kStartMeta,        // the same, with Alt held
  kAlt,              // ESC then a key: Alt with that key
  kEscapeThenByte,   // ESC was a key by itself; the byte starts afresh
  kEscapeAgain,      // the first of two ESCs was a key; the byte follows the second
  kParam,            // a digit of the current parameter
  kNextParam,        // ";"
  kCsiKey,           // the final byte of ESC [
  kSs3Key,           // the final byte of ESC O
  kLinuxKey,         // the final byte of ESC [ [
  kUtf8Byte,         // a byte of a UTF-8 character
  kAbort,            // a sequence broken off: dropped, the byte starts afresh
  kReprocess,        // the byte belongs to the next state
};

struct Transition {
  State state;
  uint8_t first, last;
  Action action;
  State next;
};

// First matching row wins.
constexpr Transition kTransitions[] = {
    {kGround, 0x1B, 0x1B, kNone, kEscape},
    {kGround, 0x00, 0x7F, kKey, kGround},
    {kGround, 0x80, 0xFF, kUtf8Byte, kUtf8},

    {kEscape, '[', '[', kStart, kCsiEntry},
    {kEscape, 'O', 'O', kStart, kSs3},
    {kEscape, 0x1B, 0x1B, kNone, kEscEsc},
    {kEscape, 0x21, 0x7E, kAlt, kGround},
    {kEscape, 0x00, 0xFF, kEscapeThenByte, kGround},

    {kEscEsc, '[', '[', kStartMeta, kCsiEntry},
    {kEscEsc, 'O', 'O', kStartMeta, kSs3},
    {kEscEsc, 0x00, 0xFF, kEscapeAgain, kEscape},

    {kCsiEntry, '[', '[', kNone, kLinuxFn},
    {kCsiEntry, '<', '?', kNone, kCsiIgnore},  // private parameters: mouse and replies, no keys
    {kCsiEntry, 0x00, 0xFF, kReprocess, kCsi},

    {kCsi, '0', '9', kParam, kCsi},
    {kCsi, ';', ';', kNextParam, kCsi},
    {kCsi, 0x20, 0x3F, kNone, kCsiIgnore},
    {kCsi, 0x40, 0x7E, kCsiKey, kGround},
    {kCsi, 0x1B, 0x1B, kNone, kEscape},  // a new sequence begins
    {kCsi, 0x00, 0xFF, kAbort, kGround},

    {kCsiIgnore, 0x20, 0x3F, kNone, kCsiIgnore},
    {kCsiIgnore, 0x40, 0x7E, kNone, kGround},
    {kCsiIgnore, 0x1B, 0x1B, kNone, kEscape},
    {kCsiIgnore, 0x00, 0xFF, kAbort, kGround},

    {kSs3, '0', '9', kParam, kSs3},
    {kSs3, ';', ';', kNextParam, kSs3},
    {kSs3, 0x40, 0x7E, kSs3Key, kGround},
    {kSs3, 0x1B, 0x1B, kNone, kEscape},
    {kSs3, 0x00, 0xFF, kAbort, kGround},

    {kLinuxFn, 'A', 'E', kLinuxKey, kGround},
    {kLinuxFn, 0x1B, 0x1B, kNone, kEscape},
    {kLinuxFn, 0x00, 0xFF, kAbort, kGround},

    {kUtf8, 0x00, 0xFF, kUtf8Byte, kUtf8},
};

struct Cell {
  Action action;
  State next;
};

constexpr std::array<std::array<Cell, 256>, kStateCount> makeTable() {
  std::array<std::array<Cell, 256>, kStateCount> table{};
  std::array<std::array<bool, 256>, kStateCount> set{};
  for (const Transition& t : kTransitions)
    for (int b = t.first; b <= t.last; ++b)
      if (!set[t.state][b]) {
        table[t.state][b] = Cell{t.action, t.next};
        set[t.state][b] = true;
      }
  return table;
}

constexpr auto kTable = makeTable();

void emit(DecodedKeys& out, KeyPair key) {
  if (out.count < DecodedKeys::kMax) out.keys[out.count++] = key;
}

// Alt scan codes: the digit row and "-" "=" have codes of their own, every other key its own scan.
uint8_t altScan(uint8_t keyScan) {
  if (keyScan >= 0x02 && keyScan <= 0x0D) return static_cast<uint8_t>(keyScan - 0x02 + 0x78);
  return keyScan;
}

// A byte with the 8th bit that does not start a UTF-8 character: Alt by the old meta
// convention when the key has an Alt code, else an unknown character.
KeyPair metaOrUnknown(uint8_t byte) {
  KeyPair alt = altKey(byte & 0x7F);
  return alt.scanCode ? alt : keyForCharacter('?');
}

}  // namespace

uint8_t scanCodeOf(uint8_t c) { return c < 128 ? kScanOf[c] : 0; }

KeyPair keyForCharacter(uint8_t c) {
  for (const ControlKey& k : kControlKeys)
    if (k.byte == c) return k.key;
  if (c >= 0x01 && c <= 0x1A) return KeyPair{c, kScanOf['a' + c - 1]};
  return KeyPair{c, scanCodeOf(c)};
}

KeyPair altKey(uint8_t c) {
  if (c < 0x21 || c > 0x7E) return KeyPair{0, 0};
  return KeyPair{0, altScan(kScanOf[c])};
}

std::string terminalBytesForKey(KeyPair key) {
  if (key.character == 0x08 && key.scanCode == kScanBackspace) return "\x7f";
  if (key.character >= 0x80) {
    std::string utf8;
    appendCp437AsUtf8(utf8, key.character);
    return utf8;
  }
  if (key.character != 0) return std::string(1, static_cast<char>(key.character));
  // Extended keys: the first of the usual encodings that decodes to this key.
  static const char* const kForms[] = {"A", "B", "C", "D", "H", "F", "2~", "3~", "5~", "6~", "11~", "12~",
                                       "13~", "14~", "15~", "17~", "18~", "19~", "20~", "21~", "23~", "24~"};
  static const char* const kModifiers[] = {"", "2", "5", "3"};  // none, Shift, Ctrl, Alt
  std::vector<std::string> candidates = {std::string(1, '\0'), "\x1b[Z"};
  for (const char* modifier : kModifiers)
    for (const char* form : kForms) {
      std::string f = form;
      std::string number = f.size() > 1 ? f.substr(0, f.size() - 1) : "1";
      candidates.push_back(*modifier ? "\x1b[" + number + ";" + modifier + f.back() : "\x1b[" + f);
    }
  for (char c = '!'; c <= '~'; ++c) candidates.push_back(std::string("\x1b") + c);
  for (const std::string& candidate : candidates) {
    KeyDecoder decoder;
    DecodedKeys out;
    for (char b : candidate) decoder.feed(static_cast<uint8_t>(b), out);
    if (out.count == 1 && out.keys[0].character == 0 && out.keys[0].scanCode == key.scanCode) return candidate;
  }
  return "";
}

bool KeyDecoder::feed(uint8_t byte, DecodedKeys& out) {
  step(byte, out);
  return !incomplete();
}

void KeyDecoder::step(uint8_t byte, DecodedKeys& out) {
  Cell cell = kTable[state_][byte];
  state_ = cell.next;
  act(cell.action, byte, out);
}

void KeyDecoder::act(int action, uint8_t byte, DecodedKeys& out) {
  switch (action) {
    case kNone:
      break;
    case kKey:
      emit(out, keyForCharacter(byte));
      break;
    case kStart:
    case kStartMeta:
      meta_ = action == kStartMeta;
      paramCount_ = 1;
      params_[0] = -1;
      break;
    case kAlt: {
      KeyPair alt = altKey(byte);
      if (alt.scanCode) {
        emit(out, alt);
      } else {
        emit(out, keyForCharacter(0x1B));
        step(byte, out);
      }
      break;
    }
    case kEscapeThenByte:
    case kEscapeAgain:  // the state the byte is taken in differs: the table's next state
      emit(out, keyForCharacter(0x1B));
      step(byte, out);
      break;
    case kParam: {
      int& p = params_[paramCount_ - 1];
      p = p < 0 ? byte - '0' : p * 10 + (byte - '0');
      if (p > kMaxParamValue) p = kMaxParamValue;
      break;
    }
    case kNextParam:
      if (paramCount_ < kMaxParams) params_[paramCount_++] = -1;
      break;
    case kCsiKey:
      if (byte == '~') finishFunctionKey(tildeKey(params_[0]), paramCount_ > 1 ? params_[1] : -1, out);
      else finishFunctionKey(finalKey(byte), paramCount_ > 1 ? params_[1] : -1, out);
      break;
    case kSs3Key:
      // "ESC O 1;5P" and the older "ESC O 5P" both say Ctrl.
      finishFunctionKey(finalKey(byte), paramCount_ > 1 ? params_[1] : params_[0], out);
      break;
    case kLinuxKey:
      finishFunctionKey(kF1 + (byte - 'A'), -1, out);
      break;
    case kUtf8Byte:
      utf8Byte(byte, out);
      break;
    case kAbort:
    case kReprocess:
      step(byte, out);
      break;
  }
}

void KeyDecoder::finishFunctionKey(int key, int modifierParam, DecodedKeys& out) {
  if (key == kNoKey) return;
  // xterm's modifier parameter is 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta); larger is no modifier.
  int bits = modifierParam > 1 && modifierParam <= 16 ? modifierParam - 1 : 0;
  const ExtendedKey& k = kExtended[key];
  uint8_t scan = k.plain;
  if (meta_ || (bits & (2 | 8))) scan = k.alt;
  else if (bits & 4) scan = k.ctrl;
  else if (bits & 1) scan = k.shift;
  emit(out, KeyPair{0, scan});
}

void KeyDecoder::utf8Byte(uint8_t byte, DecodedKeys& out) {
  utf8_[utf8Count_++] = byte;
  uint8_t c = 0;
  size_t used = 0;
  std::string_view bytes(reinterpret_cast<const char*>(utf8_), static_cast<size_t>(utf8Count_));
  if (utf8ToCp437(bytes, c, used) == Utf8Result::kIncomplete) return;  // state stays kUtf8
  state_ = kGround;
  // One byte used means its start byte was no UTF-8 at all.
  emit(out, used == 1 ? metaOrUnknown(utf8_[0]) : keyForCharacter(c));
  restartWith(static_cast<int>(used), out);
}

void KeyDecoder::restartWith(int from, DecodedKeys& out) {
  uint8_t rest[4];
  int count = 0;
  for (int i = from; i < utf8Count_; ++i) rest[count++] = utf8_[i];
  utf8Count_ = 0;
  for (int i = 0; i < count; ++i) step(rest[i], out);
}

void KeyDecoder::timeout(DecodedKeys& out) {
  State state = static_cast<State>(state_);
  state_ = kGround;
  switch (state) {
    case kEscape:
      emit(out, keyForCharacter(0x1B));
      break;
    case kEscEsc:
      emit(out, keyForCharacter(0x1B));
      emit(out, keyForCharacter(0x1B));
      break;
    case kCsiEntry:
      emit(out, altKey('['));
      break;
    case kSs3:
      if (params_[0] < 0) emit(out, altKey('O'));
      break;
    case kUtf8:
      emit(out, metaOrUnknown(utf8_[0]));
      restartWith(1, out);
      break;
    default:
      break;  // a sequence cut short inside its parameters: nothing anyone typed
  }
}

}  // namespace platform
