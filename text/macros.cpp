#include "text/macros.h"

#include <cstring>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "session/session.h"
#include "text/textfile.h"
#include "toolbox/toolbox.h"

NodeListCache nodeListCache;

void resetTextLayer() { nodeListCache = NodeListCache{}; }

namespace {

constexpr char kEsc = 27;
constexpr char kSoh = 1;
// Other nodes' files are opened again at once while they fail for a reason other than
// "file not found" (another node may hold them for a moment), this many attempts in all.
constexpr int kOpenAttempts = 100;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The text under expansion. Every character that a code puts into the text is marked, and
// the search for codes passes over marked characters: values are output, never read again as
// codes, so a caller who calls himself "@ZYNCLIK@" is shown as that and hangs nobody up.
class MacroText {
 public:
  explicit MacroText(const Str& s) : len_(s.length()) {
    std::memcpy(buf_, s.data(), static_cast<size_t>(len_));
    std::memset(mark_, 0, sizeof mark_);
  }

  int length() const { return len_; }
  char at(int pos) const { return buf_[pos - 1]; }
  bool marked(int pos) const { return mark_[pos - 1] != 0; }
  Str copy(int pos, int count) const {
    if (pos < 1 || pos > len_ || count <= 0) return Str();
    return Str(buf_ + pos - 1, static_cast<size_t>(count < len_ - pos + 1 ? count : len_ - pos + 1));
  }
  Str str() const { return Str(buf_, static_cast<size_t>(len_)); }

  // 1-based position of the first unmarked occurrence of `pattern` at or after `from`, 0 when
  // there is none; letters a-z in the text count as A-Z when `ignoreCase` (the pattern is
  // given in upper case). Every pattern here begins with a character that is not a letter.
  int find(std::string_view pattern, int from = 1, bool ignoreCase = true) const {
    const int n = static_cast<int>(pattern.size());
    for (int i = (from < 1 ? 0 : from - 1); i + n <= len_; ++i) {
      const void* hit = std::memchr(buf_ + i, pattern[0], static_cast<size_t>(len_ - n - i + 1));
      if (!hit) return 0;
      i = static_cast<int>(static_cast<const char*>(hit) - buf_);
      int k = 0;
      while (k < n && !mark_[i + k] &&
             (ignoreCase ? upper(buf_[i + k]) : buf_[i + k]) == pattern[static_cast<size_t>(k)])
        ++k;
      if (k == n) return i + 1;
    }
    return 0;
  }
  bool contains(std::string_view pattern) const { return find(pattern) != 0; }

  void erase(int pos, int count) {
    if (pos < 1 || pos > len_ || count <= 0) return;
    if (count > len_ - pos + 1) count = len_ - pos + 1;
    const size_t tail = static_cast<size_t>(len_ - (pos - 1) - count);
    std::memmove(buf_ + pos - 1, buf_ + pos - 1 + count, tail);
    std::memmove(mark_ + pos - 1, mark_ + pos - 1 + count, tail);
    len_ -= count;
  }
  // Inserts marked characters at pos (after the end when pos lies beyond it); whatever would
  // pass 255 characters is cut off.
  void insert(std::string_view s, int pos) {
    if (pos < 1) pos = 1;
    if (pos > len_ + 1) pos = len_ + 1;
    int n = static_cast<int>(s.size());
    if (n > Str::kMax - (pos - 1)) n = Str::kMax - (pos - 1);
    if (n <= 0) return;
    int tail = len_ - (pos - 1);
    if (tail > Str::kMax - (pos - 1) - n) tail = Str::kMax - (pos - 1) - n;
    std::memmove(buf_ + pos - 1 + n, buf_ + pos - 1, static_cast<size_t>(tail));
    std::memmove(mark_ + pos - 1 + n, mark_ + pos - 1, static_cast<size_t>(tail));
    std::memcpy(buf_ + pos - 1, s.data(), static_cast<size_t>(n));
    std::memset(mark_ + pos - 1, 1, static_cast<size_t>(n));
    len_ = (pos - 1) + n + tail;
  }
  void replace(int pos, int count, std::string_view s) {
    erase(pos, count);
    insert(s, pos);
  }
  void removeAll(char c) {
    const void* first = std::memchr(buf_, c, static_cast<size_t>(len_));
    if (!first) return;
    int out = static_cast<int>(static_cast<const char*>(first) - buf_);
    for (int i = out; i < len_; ++i) {
      if (buf_[i] == c) continue;
      buf_[out] = buf_[i];
      mark_[out] = mark_[i];
      ++out;
    }
    len_ = out;
  }

 private:
  int len_;
  char buf_[Str::kMax];
  uint8_t mark_[Str::kMax];
};

// Replaces every occurrence of a field code with its value, the modifiers written in the code
// (width, alignment, case style) applied by ReplaceCode. The code with its modifiers runs to
// the next "@"; a value is computed only when the code occurs. `extra` is the extraWidth in
// force for this one replacement.
template <typename ValueOf>
void replaceField(MacroText& text, std::string_view code, ValueOf valueOf, int32_t extra = 0) {
  const std::string_view name = code.substr(0, code.size() - 1);
  int p = text.find(name);
  if (p == 0) return;
  const Str codeText(code);
  const Str value = valueOf();
  while (p != 0) {
    int end = p + static_cast<int>(name.size());
    while (end <= text.length() && !text.marked(end) && text.at(end) != '@') ++end;
    const bool closed = end <= text.length() && !text.marked(end);
    const int span = end - p + (closed ? 1 : 0);
    const int32_t savedExtraWidth = extraWidth;
    if (extra != 0) extraWidth = extra;
    const Str shown = ReplaceCode(text.copy(p, span), codeText, value);
    extraWidth = savedExtraWidth;
    text.replace(p, span, shown.view());
    p = text.find(name, p + shown.length());
  }
}

void replaceFieldValue(MacroText& text, std::string_view code, const Str& value) {
  replaceField(text, code, [&] { return value; });
}

// ---- Colour codes ----

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The attribute of the colour code at p: its two hexadecimal digits, or whatever TextToNumber
// makes of the characters when they are not two such digits.
int32_t colourAttribute(const MacroText& text, int p) {
  if (p + 3 <= text.length()) {
    const int high = hexDigit(text.at(p + 2)), low = hexDigit(text.at(p + 3));
    if (high >= 0 && low >= 0) return high * 16 + low;
  }
  return TextToNumber(Str("$") + text.copy(p + 2, 2));
}

// Only the sequence that changes the caller's colours to the code's is inserted; a code that
// changes nothing vanishes. A background digit of 8 to F is the blink bit: the background is
// sent with blink on, and only a reset turns blink off again, as sendColoured does.
void expandColourCodes(MacroText& text) {
  int from = 1;
  for (int p; (p = text.find("@X", from, false)) != 0;) {
    const int32_t attribute = colourAttribute(text, p);
    const int16_t shownForeground = terminal.currentForeground, shownBackground = terminal.currentBackground;
    text.erase(p, 4);
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x0F;
    char sequence[24] = {kEsc, '['};
    size_t n = 2;
    auto append = [&](std::string_view part) {
      if (n > 2) sequence[n++] = ';';
      for (char c : part) sequence[n++] = c;
    };
    if (background < 8 && terminal.currentBackground >= 8) {
      append("0");
      terminal.currentForeground = 7;
      terminal.currentBackground = 0;
    }
    if (terminal.currentForeground != foreground) {
      terminal.currentForeground = static_cast<int16_t>(foreground);
      append(AnsiForeground[foreground]);
      if (foreground < 8) terminal.currentBackground = 0;  // "0;" resets the background too
    }
    if (terminal.currentBackground != background) {
      terminal.currentBackground = static_cast<int16_t>(background);
      append(AnsiBackground[background & 7]);
      if (background >= 8) append("5");
    }
    if (n == 2) {
      from = p > 1 ? p - 1 : 1;  // the code vanished: an "@" before it may now start one
      continue;
    }
    sequence[n++] = 'm';
    if (p - 1 + static_cast<int>(n) > Str::kMax) {
      // The text is full: a sequence cut short would swallow whatever the terminal gets next,
      // so it goes whole or not at all, and the colours stay as they were.
      terminal.currentForeground = shownForeground;
      terminal.currentBackground = shownBackground;
      text.erase(p, text.length() - p + 1);
      break;
    }
    text.insert(std::string_view(sequence, n), p);
    from = p + static_cast<int>(n);
  }
}

// ---- Field codes ----

struct Fields {
  const SessionRecord& user;
  const ConfigRecord& config;
  const LimitsRecord& limits;
  int32_t kbLimit;
};

// Products and differences are taken in signed 32-bit arithmetic, as the host's fields are.
int32_t wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
Str number(int64_t value) { return NumberToText(wrap32(value)); }
Str bytes(int64_t kilobytes) { return number(wrap32(kilobytes) * int64_t{1024}); }

// "3.33:1": the quotient, a point, two decimal places (cut, not rounded) and ":1". A divisor
// of 0 counts as 1.
Str ratio(int32_t dividend, int32_t divisor) {
  const int64_t d = divisor == 0 ? 1 : divisor;
  const int64_t quotient = dividend / d;
  int64_t remainder = dividend % d;
  if (remainder < 0) remainder = -remainder;
  const int64_t hundredths = remainder * 100 / (d < 0 ? -d : d);
  return number(quotient) + "." + TwoDigits(static_cast<uint16_t>(hundredths)) + ":1";
}

enum class Step : uint8_t { Field, HangUp, Position };

struct CodeEntry {
  char group;          // the letter after "@" of the group's prefix; 0: looked at always
  const char* code;
  const char* fresh;   // replaced only while the text at that moment holds this
  Str (*value)(const Fields&);
  Step step;
};

constexpr CodeEntry field(char group, const char* code, Str (*value)(const Fields&), const char* fresh = nullptr) {
  return {group, code, fresh, value, Step::Field};
}

// Groups in the order they are processed; within a group, codes in the order they are replaced.
const CodeEntry kCodeTable[] = {
    field('B', "@BOARDNAME@", [](const Fields& f) { return f.config.boardName(); }),
    field('B', "@BYTELIMIT@", [](const Fields& f) { return bytes(f.kbLimit); }),
    field('B', "@BYTERATIO@", [](const Fields& f) { return ratio(f.user.downloadKb(), f.user.uploadKb()); }),
    field('B', "@BYTESLEFT@", [](const Fields& f) { return bytes(int64_t{f.kbLimit} - f.user.todayKb()); }),
    field('B', "@BPS@", [](const Fields& f) { return number(f.user.baudRate()); }),
    field('B', "@BEEP@", [](const Fields&) { return Str("\a"); }),
    field('C', "@CARRIER@", [](const Fields&) { return number(session.baudRate); }),
    field('C', "@CREDIT@", [](const Fields& f) { return number(f.user.credit()); }),
    field('C', "@CITY@", [](const Fields& f) { return f.user.city(); }),
    field('C', "@CONFNAME@", [](const Fields&) { return host.fileGroupName; }),
    field('C', "@CONFNUM@", [](const Fields& f) { return number(f.user.fileGroup()); }),
    field('C', "@CLREOL@", [](const Fields&) { return Str("\x1b[K"); }),
    field('C', "@CLS@", [](const Fields&) { return Str("\x1b[0m\x1b[2J"); }),
    field('D', "@DAYBYTES@", [](const Fields& f) { return bytes(f.user.todayKb()); }),
    field('D', "@DAYKBYTES@", [](const Fields& f) { return number(f.user.todayKb()); }),
    field('D', "@DLBYTES@", [](const Fields& f) { return bytes(f.user.downloadKb()); }),
    field('D', "@DLKBYTES@", [](const Fields& f) { return number(f.user.downloadKb()); }),
    field('D', "@DLFILES@", [](const Fields& f) { return number(f.user.downloads()); }),
    field('D', "@DATAPHONE@", [](const Fields& f) { return f.user.dataPhone(); }),
    field('E', "@EVENT@", [](const Fields& f) { return f.user.eventTime(); }),
    field('E', "@EXPDATE@", [](const Fields& f) { return f.user.subDate(); }),
    field('F', "@FILEAREA@", [](const Fields&) { return host.fileAreaName; }),
    field('F', "@FILEGROUP@", [](const Fields&) { return host.fileGroupName; }),
    field('F', "@FILERATIO@", [](const Fields& f) { return ratio(f.user.downloads(), f.user.uploads()); }),
    field('F', "@FREESPACE@", [](const Fields&) { return number(TotalFreeSpace()); }, "@FREESPACE"),
    field('H', "@HOMEPHONE@", [](const Fields& f) { return f.user.voicePhone(); }),
    field('H', "@HANDLE@", [](const Fields& f) { return f.user.handle(); }),
    {0, "@ZYNCLIK@", nullptr, nullptr, Step::HangUp},
    field(0, "@INCONF@", [](const Fields& f) { return number(f.user.fileGroup()) + " " + host.fileGroupName; }),
    field('K', "@KBLEFT@", [](const Fields& f) { return number(int64_t{f.kbLimit} - f.user.todayKb()); }),
    field('K', "@KBLIMIT@", [](const Fields& f) { return number(f.kbLimit); }),
    field('K', "@KFREESPACE@", [](const Fields&) { return number(TotalFreeSpace() / 1024); }, "@KFREESPACE"),
    field('L', "@LASTCALLER@", [](const Fields& f) { return f.user.lastCaller(); }),
    field('L', "@LASTDATEON@", [](const Fields& f) { return f.user.lastDateOn(); }),
    field('L', "@LASTTIMEON@", [](const Fields& f) { return f.user.lastTimeOn(); }),
    field('M', "@MAXFILERATIO@", [](const Fields& f) { return number(f.limits.maxFileRatio()) + ":1"; }),
    field('M', "@MAXBYTERATIO@", [](const Fields& f) { return number(f.limits.maxByteRatio()) + ":1"; }),
    field('M', "@MSGLEFT@", [](const Fields& f) { return number(f.user.msgsPosted()); }),
    field('M', "@MSGREAD@", [](const Fields& f) { return number(f.user.msgsRead()); }),
    field('M', "@MSGAREA@", [](const Fields&) { return host.msgAreaName; }),
    field('M', "@MSGGROUP@", [](const Fields&) { return host.msgGroupName; }),
    field('M', "@MINLEFT@", [](const Fields&) { return number(minutesLeft()); }),
    field('M', "@MFREESPACE@", [](const Fields&) { return number(TotalFreeSpace() / 1048576); }, "@MFREESPACE"),
    field('N', "@NUMTIMESON@", [](const Fields& f) { return number(f.user.numCalls()); }),
    field('N', "@NAME@", [](const Fields& f) { return f.user.userName(); }),
    field('N', "@NUMFILEGROUP@", [](const Fields& f) { return number(f.user.fileGroup()); }),
    field('N', "@NUMFILEAREA@", [](const Fields& f) { return number(f.user.fileArea()); }),
    field('N', "@NUMCALLS@", [](const Fields& f) { return number(f.user.systemCalls()); }),
    field('N', "@NUMMSGAREA@", [](const Fields& f) { return number(f.user.msgArea()); }),
    field('N', "@NUMMSGGROUP@", [](const Fields& f) { return number(f.user.msgGroup()); }),
    field('N', "@NODE@", [](const Fields&) { return number(session.nodeNumber); }),
    {0, "@POS:", nullptr, nullptr, Step::Position},
    field('S', "@SYSOPNAME@", [](const Fields& f) { return f.config.sysopName(); }),
    field('S', "@SECURITY@", [](const Fields& f) { return number(f.user.security()); }),
    field('T', "@TIMELEFT@", [](const Fields&) { return number(minutesLeft()); }),
    field('T', "@TIMELIMIT@", [](const Fields&) { return number(host.dailyMinutes); }),
    field('T', "@TIMEUSED@", [](const Fields&) { return number(int64_t{host.dailyMinutes} - minutesLeft()); }),
    field('T', "@TOTALTIME@", [](const Fields&) { return number(int64_t{host.dailyMinutes} - minutesLeft()); }),
    field('U', "@UPBYTES@", [](const Fields& f) { return bytes(f.user.uploadKb()); }),
    field('U', "@UPKBYTES@", [](const Fields& f) { return number(f.user.uploadKb()); }),
    field('U', "@UPFILES@", [](const Fields& f) { return number(f.user.uploads()); }),
    field('U', "@USERNAME@", [](const Fields& f) { return f.user.userName(); }),
    field('U', "@USERFIRST@", [](const Fields&) { return host.userFirstName; }),
    field('U', "@USERLAST@", [](const Fields&) { return host.userLastName; }),
    field('U', "@USERBIRTHDATE@", [](const Fields& f) { return f.user.birthDate(); }),
    field(0, "@VOICE@", [](const Fields& f) { return f.user.voicePhone(); }),
};

// Which groups the text holds, and whether it asks for a hang-up, as the text stood before the
// first field code was replaced.
struct GroupSnapshot {
  bool letter[26] = {};
  bool hangUp = false;

  explicit GroupSnapshot(const MacroText& text) {
    for (int p = 1; (p = text.find("@", p)) != 0 && p < text.length(); ++p) {
      const char c = upper(text.at(p + 1));
      if (!text.marked(p + 1) && c >= 'A' && c <= 'Z') letter[c - 'A'] = true;
    }
    hangUp = text.contains("@ZYNCLIK@");
  }
  bool has(char group) const { return group == 0 || letter[group - 'A']; }
};

// "@POS:nn@": back to column 1, then nn columns forward. The character after the two digits
// becomes the "C" of the sequence, so a code with one digit eats the character after it.
void expandPositionCodes(MacroText& text) {
  for (int p; (p = text.find("@POS:")) != 0;) {
    text.erase(p + 7, 1);
    text.insert("C", p + 7);
    text.erase(p, 5);
    text.insert("\r\x1b[", p);
  }
}

// ---- Node codes ----

const char* const kFreeName = "FREE FOR A DUDE!";

// Activity texts by the node's status byte.
const char* const kStatusTexts[] = {
    "Browsing a menu", "Up/down loading", "Read/post messages", "In a door",
    "Chatting with sysop", "Answering question", "RTC", "New user logon",
};

void readNodeList(NodeListCache& cache) {
  cache.count = 0;
  ++cache.fileReads;
  const Str path = NormaliseDirectory(Str(platform::getEnv("RA"))) + "USERON.BBS";
  platform::DosFile file;
  if (OpenForReading(path, file, kOpenAttempts, platform::Trust::Foreign) == platform::kDosOk) {
    // Nodes past the tenth have no slot; a short last record (the host writing it) is left
    // for the next read.
    while (cache.count < NodeListCache::kSlots) {
      OnlineRecord record;
      if (platform::dosRead(file, record.raw, OnlineRecord::kSize) != platform::kDosOk) break;
      cache.records[cache.count++] = record;
    }
    platform::dosClose(file);
  }
  cache.lastRead = SecondsSinceMidnight();
}

void refreshNodeList() {
  NodeListCache& cache = nodeListCache;
  const int32_t now = SecondsSinceMidnight();
  if (!cache.initialised) {
    cache.initialised = true;
    cache.count = 0;
    cache.lastRead = now;
  } else if (now == cache.lastRead) {
    return;
  }
  readNodeList(cache);
}

// First line of a node's activity file, empty when it cannot be read.
Str activityText(int node) {
  const Str path = activityFilePath(node);
  TextFileReader reader(TextFileReader::LineEnds::CrOrLf);
  if (reader.open(path, kOpenAttempts, platform::Trust::Foreign) != platform::kDosOk) return Str();
  return reader.read(Str::kMax);
}

struct NodeField {
  const char* name;  // after "@USERON" and the node number
  Str (*inUse)(const OnlineRecord&, int node);
  const char* whenFree;
};

const NodeField kNodeFields[] = {
    {"NAME@", [](const OnlineRecord& r, int) { return r.userName(); }, kFreeName},
    {"SNAME@", [](const OnlineRecord& r, int) { return r.userName(); }, "\x1b[0;36mFREE FOR A DUDE!\x1b[1;37m"},
    {"HANDLE@", [](const OnlineRecord& r, int) { return r.handle(); }, kFreeName},
    {"DISTURB@",
     [](const OnlineRecord& r, int) { return (r.attribute() & 0x18) ? Str("ON") : FlagPicture(r.attribute()); }, ""},
    {"LINE@", [](const OnlineRecord& r, int) { return number(r.line()); }, ""},
    {"BAUD@", [](const OnlineRecord& r, int) { return r.baud() == 0 ? Str("LOCAL") : number(r.baud()); }, ""},
    {"CITY@", [](const OnlineRecord& r, int) { return r.city(); }, ""},
    {"CALLS@", [](const OnlineRecord& r, int) { return number(r.calls()); }, ""},
    {"STATUS@", [](const OnlineRecord& r, int) { return Str(r.status() < 8 ? kStatusTexts[r.status()] : ""); }, ""},
    {"DOING@", [](const OnlineRecord&, int node) { return activityText(node); }, ""},
};

// The colour sequences around a free node's shown name take no columns: a width given to
// "SNAME@" counts only the visible characters.
constexpr int32_t kFreeNameSequences = 14;

void expandNodeCodes(MacroText& text) {
  refreshNodeList();
  const NodeListCache& cache = nodeListCache;
  for (int n = 1; n <= cache.count; ++n) {
    const Str prefix = Str("@USERON") + NumberToText(n);
    if (!text.contains(prefix.view())) continue;
    const OnlineRecord& record = cache.records[n - 1];
    const bool free = record.userName().empty();
    for (const NodeField& f : kNodeFields) {
      const Str code = prefix + f.name;
      const bool shownName = std::strcmp(f.name, "SNAME@") == 0;
      replaceField(
          text, code.view(), [&] { return free ? Str(f.whenFree) : InertText(f.inUse(record, n)); },
          free && shownName ? kFreeNameSequences : 0);
    }
  }
}

void expandFieldCodes(MacroText& text) {
  const Fields fields{*host.exitInfo, *host.config, host.limits, CallerKilobyteLimit()};
  const GroupSnapshot groups(text);
  for (const CodeEntry& entry : kCodeTable) {
    if (!groups.has(entry.group)) continue;
    switch (entry.step) {
      case Step::HangUp:
        if (groups.hangUp) hangUp();
        break;
      case Step::Position:
        expandPositionCodes(text);
        break;
      case Step::Field:
        if (entry.fresh && !text.contains(entry.fresh)) break;
        replaceField(text, entry.code, [&] { return entry.value(fields); });
        break;
    }
  }
  if (text.contains("@WHO@")) {
    replaceFieldValue(text, "@WHO@", Str());
    hook::whosOnline();
  }
  if (fields.config.useronMacros() != 0 && text.contains("@USERON")) expandNodeCodes(text);
}

// ---- Clock and version codes ----

void expandClockCodes(MacroText& text) {
  if (text.contains("@SYS")) {
    int32_t hour = 0, minute = 0, second = 0, hundredths = 0;
    GetTimeOfDay(hour, minute, second, hundredths);
    const platform::DosDate date = platform::clock().date();
    auto two = [](int32_t v) { return TwoDigitText(NumberToText(v)); };
    const Str year = NumberToText(date.year);
    replaceFieldValue(text, "@SYSTIME@", two(hour) + ":" + two(minute));
    replaceFieldValue(text, "@SYSSTIME@", two(hour) + ":" + two(minute) + ":" + two(second));
    replaceFieldValue(text, "@SYSDATE@", two(date.day) + "/" + two(date.month) + "/" + year.copy(year.length() - 1, 2));
  }
  replaceField(text, "@BAUD@", [] { return number(session.baudRate); });
  replaceField(text, "@VERSION@", [] { return hook::versionText(); });
  replaceFieldValue(text, "@DOORVERSION@", Str("DODEZAR 0.10"));
}

}  // namespace

// Speed bands of the daily kilobyte limits in LIMITS.RA: the upper end of each band and the
// offset of its field.
namespace {
struct SpeedBand {
  uint16_t upTo;
  uint8_t offset;
};
constexpr SpeedBand kSpeedBands[] = {
    {0, 26},      {300, 4},     {1200, 6},    {2400, 8},    {4800, 10},   {7200, 12},   {9600, 14},
    {12000, 16},  {14400, 18},  {16800, 20},  {19200, 22},  {21600, 38},  {24000, 40},  {26400, 42},
    {28800, 44},  {31200, 63},  {33600, 65},  {38400, 24},  {57600, 46},  {65535, 48},
};
}  // namespace

uint16_t CallerKilobyteLimit() {
  const uint16_t speed = static_cast<uint16_t>(session.baudRate);
  for (const SpeedBand& band : kSpeedBands)
    if (speed <= band.upTo) return host.limits.at(band.offset);
  return 0;
}

Str ExpandMacros(const Str& text) {
  if (text.empty()) return text;
  const bool expanding = terminal.macroExpansionEnabled;
  const size_t n = static_cast<size_t>(text.length());
  // Most output holds no code at all.
  if (!std::memchr(text.data(), '@', n) && (!expanding || !std::memchr(text.data(), kSoh, n))) return text;

  MacroText work(text);
  expandColourCodes(work);
  if (!expanding) return work.str();
  if (host.hostFilesLoaded && host.exitInfo && host.config && work.contains("@")) expandFieldCodes(work);
  if (work.contains("@")) expandClockCodes(work);
  work.removeAll(kSoh);
  return work.str();
}

Str StripColourCodes(const Str& text) {
  Str result = text;
  for (int p; (p = result.find("@X")) != 0;) result.erase(p, 4);
  return result;
}

Str MacroLiteral(const Str& text) {
  Str literal;
  for (int i = 1; i <= text.length(); ++i) {
    literal += text.at(i);
    if (text.at(i) == '@') literal += kSoh;
  }
  return literal;
}

void installMacroHooks() { sessionHooks().expandMacros = ExpandMacros; }
