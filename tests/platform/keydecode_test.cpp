/*
 * Tests the decoder that turns bytes from a terminal into pairs of character and scan code, as a
 * BIOS keyboard reports them. The decode helper feeds a KeyDecoder one byte at a time into a
 * DecodedKeys buffer, optionally calls timeout to stand for a pause in typing, and then copies out
 * the keys as pairs. A table of cases covers plain characters, cursor and function keys in several
 * terminal forms, Alt given as ESC or the 8th bit, UTF-8 mapped to code page 437, and sequences
 * that are skipped. Further tests check that feed reports unfinished input, that huge parameters
 * are capped, the altKey and scanCodeOf helpers, and that terminalBytesForKey decodes back to the
 * same key.
 */
#include "platform/keydecode.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

using Keys = std::vector<std::pair<int, int>>;  // (character, scan code)

// Feeds the bytes one by one; a pause after them lets an unfinished sequence count as typed.
Keys decode(const std::string& bytes, bool pause, bool* incomplete = nullptr) {
  KeyDecoder decoder;
  DecodedKeys out;
  bool complete = true;
  // Only the result of the last feed is kept, so the flag says whether the decoder was left
  // mid-sequence after the final byte; with no bytes it stays true.
  for (char b : bytes) complete = decoder.feed(static_cast<uint8_t>(b), out);
  if (incomplete) *incomplete = !complete;
  // The pause comes after the flag is taken, so incomplete describes the state before the timeout
  // finishes anything.
  if (pause) decoder.timeout(out);
  Keys keys;
  // Only the first count entries of out.keys hold keys.
  for (int i = 0; i < out.count; ++i) keys.emplace_back(out.keys[i].character, out.keys[i].scanCode);
  return keys;
}

struct Case {
  const char* what;
  std::string bytes;
  Keys keys;
  // Set for cases whose bytes end in a prefix, such as a lone ESC or an 8th-bit byte, that only
  // becomes a key when the timeout runs.
  bool pause = false;
};

TEST(KeyDecodeTest, TerminalEncodingsGiveBiosKeys) {
  const Case cases[] = {
      // Plain characters carry the scan code of their key.
      {"letters", "aZ", {{'a', 0x1E}, {'Z', 0x2C}}},
      {"digits and shifted", "1!0)", {{'1', 0x02}, {'!', 0x02}, {'0', 0x0B}, {')', 0x0B}}},
      {"punctuation", " -/?`", {{' ', 0x39}, {'-', 0x0C}, {'/', 0x35}, {'?', 0x35}, {'`', 0x29}}},
      {"Enter Tab", "\r\t", {{0x0D, 0x1C}, {0x09, 0x0F}}},
      {"Backspace as DEL or BS", "\x7f\x08", {{0x08, 0x0E}, {0x08, 0x0E}}},
      {"Ctrl letters", "\x01\x0f\x1a", {{0x01, 0x1E}, {0x0F, 0x18}, {0x1A, 0x2C}}},
      {"Ctrl-@", std::string(1, '\0'), {{0x00, 0x03}}},
      // Cursor keys in the xterm, VT220, rxvt and SS3 forms.
      {"xterm arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {{0, 72}, {0, 80}, {0, 77}, {0, 75}}},
      {"SS3 arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {{0, 72}, {0, 80}, {0, 77}, {0, 75}}},
      {"xterm Home End", "\x1b[H\x1b[F\x1bOH\x1bOF", {{0, 71}, {0, 79}, {0, 71}, {0, 79}}},
      {"VT220 keys", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
       {{0, 71}, {0, 82}, {0, 83}, {0, 79}, {0, 73}, {0, 81}}},
      {"rxvt Home End", "\x1b[7~\x1b[8~", {{0, 71}, {0, 79}}},
      // Function keys.
      {"SS3 F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {{0, 59}, {0, 60}, {0, 61}, {0, 62}}},
      {"VT220 F1-F5", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {{0, 59}, {0, 60}, {0, 61}, {0, 62}, {0, 63}}},
      {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {{0, 64}, {0, 65}, {0, 66}, {0, 67}, {0, 68}}},
      {"F11 F12", "\x1b[23~\x1b[24~", {{0, 0x85}, {0, 0x86}}},
      {"Linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {{0, 59}, {0, 60}, {0, 61}, {0, 62}, {0, 63}}},
      {"xterm F1-F4 with a modifier", "\x1b[1;2P\x1b[1;5Q\x1b[1;3S", {{0, 0x54}, {0, 0x5F}, {0, 0x6B}}},
      {"Alt-F1..F10 (xterm)", "\x1b[1;3P\x1b[15;3~\x1b[21;3~", {{0, 104}, {0, 108}, {0, 113}}},
      {"Alt-F keys as ESC prefix", "\x1b\x1b[11~\x1b\x1bOQ", {{0, 104}, {0, 105}}},
      {"Alt-F1 old xterm SS3", "\x1bO3P", {{0, 104}}},
      {"Ctrl arrows", "\x1b[1;5A\x1b[1;5D\x1b[1;5C\x1b[5;5~", {{0, 0x8D}, {0, 0x73}, {0, 0x74}, {0, 0x84}}},
      {"Alt arrows", "\x1b[1;3B\x1b[1;9A", {{0, 0xA0}, {0, 0x98}}},
      {"Shift-Tab", "\x1b[Z", {{0, 15}}},
      // Alt with a key: ESC then the key, or the 8th bit.
      {"Alt-H as ESC h", "\x1bh\x1bH", {{0, 0x23}, {0, 0x23}}},
      {"Alt digits and = -", "\x1b" "1\x1b" "0\x1b-\x1b=", {{0, 0x78}, {0, 0x81}, {0, 0x82}, {0, 0x83}}},
      {"Alt-H with the 8th bit", "\xe8", {{0, 0x23}}, true},
      {"Alt-X with the 8th bit", "\xf8", {{0, 0x2D}}, true},
      {"8th bit before a plain key", "\xe8" "a", {{0, 0x23}, {'a', 0x1E}}},
      {"ESC then Enter is two keys", "\x1b\r", {{0x1B, 0x01}, {0x0D, 0x1C}}},
      // A lone ESC and sequences cut short by a pause.
      {"lone ESC", "\x1b", {{0x1B, 0x01}}, true},
      {"two ESCs", "\x1b\x1b", {{0x1B, 0x01}, {0x1B, 0x01}}, true},
      {"ESC ESC then a letter", "\x1b\x1b" "x", {{0x1B, 0x01}, {0, 0x2D}}},
      {"ESC O then pause is Alt-O", "\x1bO", {{0, 0x18}}, true},
      {"ESC [ then pause is Alt-[", "\x1b[", {{0, 0x1A}}, true},
      {"cut inside parameters", "\x1b[1;", {}, true},
      // UTF-8 input becomes code page 437.
      {"UTF-8 letters", "é╔", {{0x82, 0}, {0xC9, 0}}},
      {"not in code page 437", "€", {{'?', 0x35}}},
      {"broken UTF-8: its start byte is Alt by the 8th bit", "\xe2" "a", {{0, 0x30}, {'a', 0x1E}}},
      {"a byte that is neither", "\xff", {{'?', 0x35}}},
      {"stray continuation", "\x80", {{'?', 0x35}}},
      // What no key sends is passed over.
      {"mouse report", "\x1b[<0;10;5M" "a", {{'a', 0x1E}}},
      {"unknown final", "\x1b[5E\x1b[99~" "b", {{'b', 0x30}}},
      {"control breaks a sequence", "\x1b[1\r", {{0x0D, 0x1C}}},
      {"ESC restarts a sequence", "\x1b[1\x1b[A", {{0, 72}}},
  };
  // The case name goes with any failure so the failing row can be found.
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes, c.pause), c.keys) << c.what;
}

TEST(KeyDecodeTest, UnfinishedSequencesAreIncomplete) {
  // Each input stops where more bytes could still change its meaning: ESC prefixes, a parameter
  // list left open, the Linux console double bracket, and a UTF-8 character missing its last byte.
  for (const char* partial : {"\x1b", "\x1b[", "\x1b[1;", "\x1bO", "\x1b[[", "\xe2\x95", "\x1b\x1b"}) {
    bool incomplete = false;
    EXPECT_EQ(decode(partial, false, &incomplete), Keys{}) << partial;
    EXPECT_TRUE(incomplete) << partial;
  }
  // Starts true so the check proves decode cleared it for a finished sequence.
  bool incomplete = true;
  decode("\x1b[A", false, &incomplete);
  EXPECT_FALSE(incomplete);
}

TEST(KeyDecodeTest, ParametersAreCapped) {
  // Endless digits and separators: nothing overflows, and the decoder is usable afterwards.
  std::string flood = "\x1b[" + std::string(5000, '9') + std::string(100, ';') + "~\x1b[A";
  // After 5000 digits and 100 separators the following ESC [ A must still give Up, scan 72, so the
  // oversized sequence yields nothing and the decoder is back at its start.
  EXPECT_EQ(decode(flood, false), (Keys{{0, 72}}));
  // An overlong modifier parameter leaves plain Up, scan 72, rather than a modified arrow.
  EXPECT_EQ(decode("\x1b[1;" + std::string(30, '7') + "A", false), (Keys{{0, 72}}));
}

TEST(KeyDecodeTest, KeyHelpers) {
  EXPECT_EQ(altKey('h').scanCode, 0x23);
  EXPECT_EQ(altKey('H').scanCode, 0x23);
  // Space has no Alt form, so its scan code is 0.
  EXPECT_EQ(altKey(' ').scanCode, 0);
  EXPECT_EQ(scanCodeOf('q'), 0x10);
  // A code page 437 character with no key of its own has scan code 0, as in the UTF-8 cases above.
  EXPECT_EQ(scanCodeOf(0xC9), 0);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(KeyDecodeTest, KeysHandedOnDecodeToThemselves) {
  // The last entry is Ctrl-@: character 0 with scan code 3.
  std::vector<KeyPair> keys = {{'a', 0x1E}, {0x0D, 0x1C}, {0x08, 0x0E}, {0x82, 0}, {0, 0x00 + 3}};
  // Keys with no character, only a scan code, as extended keys are reported.
  for (int scan : {0x0F, 0x23, 0x2D, 0x78, 0x83, 59, 68, 0x85, 0x86, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83,
                   0x54, 0x5E, 0x68, 0x71, 0x73, 0x74, 0x8D, 0x98, 0xA3})
    keys.push_back(KeyPair{0, static_cast<uint8_t>(scan)});
  for (KeyPair key : keys) {
    std::string bytes = terminalBytesForKey(key);
    ASSERT_FALSE(bytes.empty()) << int(key.scanCode);
    // The pause completes anything that ends in a prefix, such as Alt given by ESC.
    Keys back = decode(bytes, true);
    EXPECT_EQ(back, (Keys{{key.character, key.scanCode}})) << int(key.character) << "/" << int(key.scanCode);
  }
  // A scan code with no key gives no bytes at all.
  EXPECT_EQ(terminalBytesForKey(KeyPair{0, 0xF0}), "");  // no key has this scan code
}

}  // namespace
}  // namespace platform
