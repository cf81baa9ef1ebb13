// The host's records as raw bytes with named accessors. Every byte the program does not own
// is carried through unchanged: a record read and written back without changes is identical.
// A counted string is never trusted beyond its field: host files are written by other programs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "toolbox/pstring.h"

namespace records {

inline uint16_t getU16(const uint8_t* r, size_t off) { return static_cast<uint16_t>(r[off] | (r[off + 1] << 8)); }
inline void setU16(uint8_t* r, size_t off, uint16_t v) { r[off] = v & 0xFF; r[off + 1] = static_cast<uint8_t>(v >> 8); }
inline int32_t getI32(const uint8_t* r, size_t off) {
  return static_cast<int32_t>(static_cast<uint32_t>(r[off]) | (static_cast<uint32_t>(r[off + 1]) << 8) |
                              (static_cast<uint32_t>(r[off + 2]) << 16) | (static_cast<uint32_t>(r[off + 3]) << 24));
}
inline void setI32(uint8_t* r, size_t off, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) r[off + i] = static_cast<uint8_t>(u >> (8 * i));
}
// Counted string of `capacity` characters at off (length byte included in the field); the
// length byte is clamped to the capacity and to the record's end.
Str getText(const uint8_t* r, size_t recordSize, size_t off, int capacity);
// Stores at most `capacity` characters; bytes after the text inside the field are left as they were.
void setText(uint8_t* r, size_t recordSize, size_t off, int capacity, const Str& s);

// Where a field lies in its record: the offset, the bytes it takes, and for a counted string
// the characters it holds (its length byte not counted).
struct FieldAt {
  uint16_t offset;
  uint16_t bytes;
  uint8_t capacity = 0;
};

}  // namespace records

// Each field is named once: its place (name##Field, checked at compile time to lie inside the
// record) and its accessors.
#define ZYN_FIELD_AT(name, off, size, cap)                                                \
  static constexpr records::FieldAt name##Field{off, size, cap};                         \
  static_assert((off) + (size) <= kSize, #name " lies outside its record");
#define ZYN_TEXT_FIELD(name, setter, off, cap)                                            \
  ZYN_FIELD_AT(name, off, (cap) + 1, cap)                                                \
  Str name() const { return records::getText(raw, kSize, off, cap); }                    \
  void setter(const Str& s) { records::setText(raw, kSize, off, cap, s); }
#define ZYN_U16_FIELD(name, setter, off)                                                  \
  ZYN_FIELD_AT(name, off, 2, 0)                                                          \
  uint16_t name() const { return records::getU16(raw, off); }                            \
  void setter(uint16_t v) { records::setU16(raw, off, v); }
#define ZYN_I16_FIELD(name, setter, off)                                                  \
  ZYN_FIELD_AT(name, off, 2, 0)                                                          \
  int16_t name() const { return static_cast<int16_t>(records::getU16(raw, off)); }       \
  void setter(int16_t v) { records::setU16(raw, off, static_cast<uint16_t>(v)); }
#define ZYN_I32_FIELD(name, setter, off)                                                  \
  ZYN_FIELD_AT(name, off, 4, 0)                                                          \
  int32_t name() const { return records::getI32(raw, off); }                             \
  void setter(int32_t v) { records::setI32(raw, off, v); }
#define ZYN_U8_FIELD(name, setter, off)                                                   \
  ZYN_FIELD_AT(name, off, 1, 0)                                                          \
  uint8_t name() const { return raw[off]; }                                              \
  void setter(uint8_t v) { raw[off] = v; }

// CONFIG.RA, one record of 6331 bytes. Fields whose capacity the host keeps to itself are read
// up to the next field this program knows, never further.
struct ConfigRecord {
  static constexpr size_t kSize = 6331;
  uint8_t raw[kSize] = {};

  ZYN_TEXT_FIELD(menuPath, setMenuPath, 751, 60)
  ZYN_TEXT_FIELD(textPath, setTextPath, 812, 60)
  ZYN_TEXT_FIELD(boardName, setBoardName, 1258, 115)
  ZYN_TEXT_FIELD(sysopName, setSysopName, 1374, 35)
  ZYN_TEXT_FIELD(logFileName, setLogFileName, 1410, 68)
  ZYN_U16_FIELD(inactivitySeconds, setInactivitySeconds, 1479)
  ZYN_U8_FIELD(statusForeground, setStatusForeground, 1524)
  ZYN_U8_FIELD(statusBackground, setStatusBackground, 1525)
  ZYN_U8_FIELD(useronMacros, setUseronMacros, 1538)
  // k = 1..10
  Str sysopFunctionKey(int k) const { return records::getText(raw, kSize, 1552 + 61 * (k - 1), 60); }
  void setSysopFunctionKey(int k, const Str& s) { records::setText(raw, kSize, 1552 + 61 * (k - 1), 60, s); }
  ZYN_TEXT_FIELD(externalChatCommand, setExternalChatCommand, 2822, 204)
  ZYN_TEXT_FIELD(nodeDirectory, setNodeDirectory, 3027, 60)
  ZYN_TEXT_FIELD(multiChatCommand, setMultiChatCommand, 6260, 70)
};

// EXITINFO.BBS, one record of 2363 bytes.
struct SessionRecord {
  static constexpr size_t kSize = 2363;
  uint8_t raw[kSize] = {};

  ZYN_U16_FIELD(baudRate, setBaudRate, 0)
  ZYN_I32_FIELD(systemCalls, setSystemCalls, 2)
  ZYN_TEXT_FIELD(lastCaller, setLastCaller, 6, 35)
  ZYN_TEXT_FIELD(userName, setUserName, 241, 35)
  ZYN_TEXT_FIELD(city, setCity, 277, 25)
  ZYN_TEXT_FIELD(address1, setAddress1, 354, 50)
  ZYN_TEXT_FIELD(address2, setAddress2, 405, 50)
  ZYN_TEXT_FIELD(address3, setAddress3, 456, 50)
  ZYN_TEXT_FIELD(handle, setHandle, 507, 35)
  ZYN_TEXT_FIELD(comment, setComment, 543, 80)
  ZYN_I32_FIELD(passwordCrc, setPasswordCrc, 624)
  ZYN_TEXT_FIELD(dataPhone, setDataPhone, 628, 15)
  ZYN_TEXT_FIELD(voicePhone, setVoicePhone, 644, 15)
  ZYN_TEXT_FIELD(lastTimeOn, setLastTimeOn, 660, 5)
  ZYN_TEXT_FIELD(lastDateOn, setLastDateOn, 666, 8)
  ZYN_U8_FIELD(userAttributes1, setUserAttributes1, 675)
  ZYN_U8_FIELD(userAttributes2, setUserAttributes2, 676)
  // set 0..3 = A..D; any other set reads as no flags and is never written.
  static constexpr uint16_t kFlagsOffset = 677;
  static constexpr records::FieldAt flagsField(int set) { return {static_cast<uint16_t>(kFlagsOffset + set), 1}; }
  uint8_t flags(int set) const { return set >= 0 && set < 4 ? raw[kFlagsOffset + set] : 0; }
  void setFlags(int set, uint8_t v) {
    if (set >= 0 && set < 4) raw[kFlagsOffset + set] = v;
  }
  ZYN_I32_FIELD(credit, setCredit, 681)
  ZYN_I32_FIELD(pendingCredit, setPendingCredit, 685)
  ZYN_U16_FIELD(msgsPosted, setMsgsPosted, 689)
  ZYN_U16_FIELD(security, setSecurity, 691)
  ZYN_I32_FIELD(msgsRead, setMsgsRead, 693)
  ZYN_I32_FIELD(numCalls, setNumCalls, 697)
  ZYN_I32_FIELD(uploads, setUploads, 701)
  ZYN_I32_FIELD(downloads, setDownloads, 705)
  ZYN_I32_FIELD(uploadKb, setUploadKb, 709)
  ZYN_I32_FIELD(downloadKb, setDownloadKb, 713)
  ZYN_I32_FIELD(todayKb, setTodayKb, 717)
  ZYN_I16_FIELD(minutesUsedToday, setMinutesUsedToday, 721)
  ZYN_U16_FIELD(screenLength, setScreenLength, 723)
  ZYN_U8_FIELD(lastPasswordChange, setLastPasswordChange, 725)
  ZYN_U16_FIELD(group, setGroup, 726)
  ZYN_TEXT_FIELD(firstDate, setFirstDate, 1128, 8)
  ZYN_TEXT_FIELD(birthDate, setBirthDate, 1137, 8)
  ZYN_TEXT_FIELD(subDate, setSubDate, 1146, 8)
  ZYN_U8_FIELD(language, setLanguage, 1156)
  ZYN_U8_FIELD(dateFormat, setDateFormat, 1157)
  ZYN_TEXT_FIELD(forwardTo, setForwardTo, 1158, 35)
  ZYN_U16_FIELD(msgArea, setMsgArea, 1194)
  ZYN_U16_FIELD(fileArea, setFileArea, 1196)
  ZYN_U8_FIELD(defaultProtocol, setDefaultProtocol, 1198)
  ZYN_U16_FIELD(fileGroup, setFileGroup, 1199)
  ZYN_U8_FIELD(lastDobCheck, setLastDobCheck, 1201)
  ZYN_U8_FIELD(sex, setSex, 1202)
  ZYN_U16_FIELD(msgGroup, setMsgGroup, 1207)
  ZYN_U8_FIELD(selectedMailOnly, setSelectedMailOnly, 1209)
  ZYN_TEXT_FIELD(password, setPassword, 1210, 15)
  // A time of day like the other time fields: five characters.
  ZYN_TEXT_FIELD(eventTime, setEventTime, 1258, 5)
  ZYN_U16_FIELD(minutesLeftField, setMinutesLeftField, 1293)
  ZYN_I16_FIELD(userRecord, setUserRecord, 1299)
  ZYN_TEXT_FIELD(commitTime, setCommitTime, 1307, 5)
  ZYN_U8_FIELD(wantsChat, setWantsChat, 1317)
  // Entry i = 1..50 at 1311 + 9*i. The pointer comes from the file, so an entry outside the
  // stack reads as empty and is never written.
  static constexpr int kMenuStackEntries = 50;
  Str menuStack(int i) const {
    return i >= 1 && i <= kMenuStackEntries ? records::getText(raw, kSize, 1311 + 9 * i, 8) : Str();
  }
  void setMenuStack(int i, const Str& s) {
    if (i >= 1 && i <= kMenuStackEntries) records::setText(raw, kSize, 1311 + 9 * i, 8, s);
  }
  ZYN_U8_FIELD(menuStackPointer, setMenuStackPointer, 1770)
  ZYN_TEXT_FIELD(pageReason, setPageReason, 2182, 80)
  ZYN_U8_FIELD(statusPage, setStatusPage, 2263)
};

// LIMITS.RA, 80-byte records in ascending order of security level.
struct LimitsRecord {
  static constexpr size_t kSize = 80;
  uint8_t raw[kSize] = {};

  ZYN_U16_FIELD(limitsSecurity, setLimitsSecurity, 0)
  ZYN_U16_FIELD(dailyMinutes, setDailyMinutes, 2)
  uint16_t at(size_t off) const { return off + 1 < kSize ? records::getU16(raw, off) : 0; }
  void setAt(size_t off, uint16_t v) {
    if (off + 1 < kSize) records::setU16(raw, off, v);
  }
  ZYN_U16_FIELD(kbLimit300, setKbLimit300, 4)
  ZYN_U16_FIELD(kbLimit1200, setKbLimit1200, 6)
  ZYN_U16_FIELD(kbLimit2400, setKbLimit2400, 8)
  ZYN_U16_FIELD(kbLimit4800, setKbLimit4800, 10)
  ZYN_U16_FIELD(kbLimit7200, setKbLimit7200, 12)
  ZYN_U16_FIELD(kbLimit9600, setKbLimit9600, 14)
  ZYN_U16_FIELD(kbLimit12000, setKbLimit12000, 16)
  ZYN_U16_FIELD(kbLimit14400, setKbLimit14400, 18)
  ZYN_U16_FIELD(kbLimit16800, setKbLimit16800, 20)
  ZYN_U16_FIELD(kbLimit19200, setKbLimit19200, 22)
  ZYN_U16_FIELD(kbLimit38400, setKbLimit38400, 24)
  ZYN_U16_FIELD(kbLimitLocal, setKbLimitLocal, 26)
  ZYN_U16_FIELD(maxFileRatio, setMaxFileRatio, 28)
  ZYN_U16_FIELD(maxByteRatio, setMaxByteRatio, 30)
  ZYN_U16_FIELD(kbLimit21600, setKbLimit21600, 38)
  ZYN_U16_FIELD(kbLimit24000, setKbLimit24000, 40)
  ZYN_U16_FIELD(kbLimit26400, setKbLimit26400, 42)
  ZYN_U16_FIELD(kbLimit28800, setKbLimit28800, 44)
  ZYN_U16_FIELD(kbLimit57600, setKbLimit57600, 46)
  ZYN_U16_FIELD(kbLimit64000, setKbLimit64000, 48)
  ZYN_U16_FIELD(kbLimit31200, setKbLimit31200, 63)
  ZYN_U16_FIELD(kbLimit33600, setKbLimit33600, 65)
};

// USERON.BBS: one 214-byte record per node, kept by the host; record k (from 1) is node k.
struct OnlineRecord {
  static constexpr size_t kSize = 214;
  uint8_t raw[kSize] = {};

  ZYN_TEXT_FIELD(userName, setUserName, 0, 35)
  ZYN_TEXT_FIELD(handle, setHandle, 36, 35)
  ZYN_U8_FIELD(line, setLine, 72)
  ZYN_U16_FIELD(baud, setBaud, 73)
  ZYN_TEXT_FIELD(city, setCity, 75, 25)
  ZYN_U8_FIELD(status, setStatus, 101)
  ZYN_U8_FIELD(attribute, setAttribute, 102)
  ZYN_U16_FIELD(calls, setCalls, 212)
};

namespace records {

// VORIVE.CFG, the program runner's list: one record of twenty lines, each a counted string of
// 79 characters in an 80-byte entry.
constexpr size_t kRunnerListSize = 1600;
constexpr int kRunnerLines = 20;
constexpr size_t kRunnerEntrySize = 80;

// The host's area and group files. Each index file is a list of 16-bit record numbers (from 1),
// one per area or group number (from 1); each data record holds the name, of which this program
// takes at most 40 characters (the file area also a second text).
struct AreaFileLayout {
  const char* indexFile;
  const char* dataFile;
  size_t recordSize;
  size_t nameOffset;
  size_t text2Offset;  // 0: none
};
constexpr int kAreaNameCapacity = 40;
enum AreaKind { kFileArea = 0, kFileGroup = 1, kMsgArea = 2, kMsgGroup = 3, kAreaKinds = 4 };
constexpr AreaFileLayout kAreaFiles[kAreaKinds] = {
    {"files.rdx", "files.RA", 168, 4, 46},
    {"FGROUP.RDX", "FGROUPS.RA", 153, 2, 0},
    {"MESSAGES.RDX", "MESSAGES.RA", 224, 4, 0},
    {"MGROUPS.RDX", "MGROUPS.RA", 153, 2, 0},
};

}  // namespace records
