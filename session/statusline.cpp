// Row 25 of the local screen: the sysop's status line, nine pages and a blank one.
#include "platform/clock.h"
#include "platform/memory.h"
#include "session/session.h"
#include "toolbox/toolbox.h"

namespace {

// How long a sysop note covers the status line, in milliseconds. The start time is stored as
// monotonic hundredths times ten.
constexpr int64_t kNoteMilliseconds = 10000;
constexpr uint8_t kNoteForeground = 15, kNoteBackground = 4;  // white on red: something went wrong

// Only one note exists at a time. A new note replaces the text and restarts the clock. shownAt is
// in milliseconds.
struct StatusNote {
  Str text;
  int64_t shownAt = 0;
  bool showing = false;
};
StatusNote note;

// True while the note is to be shown; the note ends by itself once its time is up.
bool noteShowing() {
  // Example: a note shown at 5000 hundredths has shownAt 50000. It ends on the first call at or
  // after 6000 hundredths, when 60000 - 50000 reaches 10000.
  if (note.showing && platform::clock().monotonicHundredths() * 10 - note.shownAt >= kNoteMilliseconds) note.showing = false;
  return note.showing;
}

// The text is cut at 80 columns and aligned to 80, so the note covers the whole row.
void drawNote() { WriteAtColour(1, 25, kNoteForeground, kNoteBackground, AlignLeft(note.text.copy(1, 80), 80)); }

// A 1-based start offset into the banner. It is 0 until the first advance.
int32_t bannerScroll = 0;
// Counts calls to bannerPage. The scroll moves one character when this becomes 1, which is once
// every 35 calls.
int32_t bannerCounter = 0;

constexpr auto kCreditText = scrambled("ZYN-DOOR session layer 1.0 - lightbar menus for RA boards");

const char kBar[] = "\xB3";  // the boxed bar that opens every field

struct Field {
  Str text;
  uint8_t width;
};

Str compose(std::initializer_list<Field> fields) {
  Str line;
  for (const Field& f : fields) line += AlignLeft(f.text, f.width);
  return line;
}

Str flagSets(const SessionRecord& r) {
  return Str("A ") + FlagPicture(r.flags(0)) + " B " + FlagPicture(r.flags(1)) + " C " + FlagPicture(r.flags(2)) +
         " D " + FlagPicture(r.flags(3));
}

Str freeMemoryText() { return NumberToText(platform::freeMemoryBytes()); }

// Free memory within `width` characters: in bytes where they fit, as DOS's few hundred
// kilobytes always did; a machine's gigabytes are shown in kilobytes or megabytes instead of
// being cut off.
Str freeMemoryText(int width) {
  const int32_t bytes = platform::freeMemoryBytes();
  Str text = NumberToText(bytes);
  // Example: 2000000000 bytes is ten digits. For a width of 8 that becomes "1953125K". For a width
  // of 7 it becomes "1907M".
  if (text.length() > width) text = NumberToText(bytes / 1024) + "K";
  if (text.length() > width) text = NumberToText(bytes / (1024 * 1024)) + "M";
  return text;
}

// Multitasker version as the status line shows it: DOS keeps major in the low byte, OS/2
// reports ten times its minor.
void multitaskerVersionParts(int32_t& major, int32_t& minor) {
  // Example: OS/2 bytes {30, 20} give major 20 and minor 3, shown as "20.3".
  uint8_t low = session.multitaskerVersion[0], high = session.multitaskerVersion[1];
  switch (session.multitasker) {
    case kDos: major = low; minor = high; break;
    case kOs2: major = high; minor = low / 10; break;
    default: major = high; minor = low; break;
  }
}

Str bannerPage() {
  int32_t major = 0, minor = 0;
  multitaskerVersionParts(major, minor);
  // The 74 leading spaces make the text enter from the right edge of the page's 74-column field.
  Str banner = Str(std::string(74, ' ')) + Unscramble(kCreditText.str()) + "  Running Under [" +
               multitaskerName(session.multitasker) + "] Version [" + NumberToText(major) + "." +
               NumberToText(minor) + "] FREEMEM [" + freeMemoryText() + "]";
  if (++bannerCounter == 1) ++bannerScroll;
  if (bannerCounter == 35) bannerCounter = 0;
  // Once the offset runs past the end of the banner, it restarts at the first character.
  if (bannerScroll >= banner.length()) bannerScroll = 1;
  return Str(kBar) + banner.copy(bannerScroll, 255);
}

Str dateAndTimeFields() {
  platform::DosDate d = platform::clock().date();
  int32_t hour, minute, second, hundredths;
  GetTimeOfDay(hour, minute, second, hundredths);
  Str date = TwoDigitText(NumberToText(d.day)) + "-" + TwoDigitText(NumberToText(d.month)) + "-" + NumberToText(d.year);
  Str time = TwoDigitText(NumberToText(hour)) + ":" + TwoDigitText(NumberToText(minute)) + ":" +
             TwoDigitText(NumberToText(second));
  return AlignLeft(date, 12) + AlignLeft(time, 8);
}

Str composePage(int page) {
  // drawStatusLine has already checked that exitInfo and config are set before any page is
  // composed.
  const SessionRecord& r = *host.exitInfo;
  const Str bar(kBar);
  // Seconds left before the inactivity watchdog ends the session. Example: a limit of 300 with 42
  // idle gives "T:258".
  Field watchdog{Str("T:") + NumberToText(host.config->inactivitySeconds() - supervision.idleSeconds), 6};
  switch (page) {
    case 1:
      return compose({watchdog, {bar + r.userName(), 22}, {bar + r.city(), 22},
                      {bar + "Baud:" + NumberToText(r.baudRate()), 13},
                      {bar + "Node:" + NumberToText(session.nodeNumber), 8},
                      {bar + "WC:" + (r.wantsChat() ? "[YES]" : "[NO!]"), 9}});
    case 2:
      return compose({watchdog, {bar + "Sec:" + NumberToText(r.security()), 11},
                      {bar + "Left:" + NumberToText(minutesLeft()), 11}, {bar + "Flags: " + flagSets(r), 52}});
    case 3:
      return compose({watchdog, {bar + "Voice:" + r.voicePhone(), 21}, {bar + "Data:" + r.dataPhone(), 21},
                      {bar + "Calls:" + NumberToText(r.numCalls()), 11}, {bar, 1}}) +
             dateAndTimeFields();
    case 4:
      return compose({watchdog, {bar + "DLS:" + NumberToText(r.downloads()), 18},
                      {bar + "DLK:" + NumberToText(r.downloadKb()), 18}, {bar + "UPD:" + NumberToText(r.uploads()), 19},
                      {bar + "UPK:" + NumberToText(r.uploadKb()), 19}});
    case 5:
      return compose({watchdog, {bar + "FIRST:" + r.firstDate(), 19}, {bar + "BIRTH:" + r.birthDate(), 19},
                      {bar + "SUBDATE:" + r.subDate(), 19}, {bar + "LASTON:" + r.lastDateOn(), 17}});
    case 6:
      return compose({watchdog, {bar + "ALT:[C]HAT  [J]DOS  [E]DIT  [G]ARBAGE  [L]OCKOUT  [H]ANGUP  [S]ECURITY", 74}});
    case 7: {
      const Str lead = bar + "ALT:[R]ECIEVE  [U]PLOAD  [PG-UP/PG-DWN]+-TIME          " + bar + "FREEMEM [";
      // The memory figure gets what the lead leaves of 74 columns, less one for the closing "]".
      // freeMemoryText then shortens it to K or M to fit.
      return compose({watchdog, {lead + freeMemoryText(74 - lead.length() - 1) + "]", 74}});
    }
    case 8:
      return compose({watchdog, {bannerPage(), 74}});
    case 9:
      return compose({watchdog, {bar + "Page Reason:" + r.pageReason(), 74}});
    default:
      return Str();
  }
}

}  // namespace

void drawStatusLine(int page) {
  if (!host.exitInfo || !host.config) return;
  // The page is stored before the note check. The tick reads it back, so the same page returns
  // once a note expires.
  host.exitInfo->setStatusPage(static_cast<uint8_t>(page));
  // A live note takes precedence over every page, the blank page 10 included.
  if (noteShowing()) {
    drawNote();
    return;
  }
  if (page == 10) {
    // The blank page ignores the configured colours and clears the row with white on black.
    WriteAtColour(1, 25, 15, 0, Str(std::string(80, ' ')));
    return;
  }
  // Any other page number leaves row 25 as it is, though the number has still been stored.
  if (page < 1 || page > 10) return;
  WriteAtColour(1, 25, host.config->statusForeground(), host.config->statusBackground(), composePage(page).copy(1, 80));
}

void sysopNote(const Str& text) {
  note.text = text;
  // The note is drawn at once. Later status redraws keep showing it until noteShowing finds its
  // ten seconds are up.
  note.shownAt = platform::clock().monotonicHundredths() * 10;
  note.showing = true;
  drawNote();
}

void resetStatusBanner() {
  // Clears any pending note and restarts the banner from its beginning.
  note = StatusNote{};
  bannerScroll = 0;
  bannerCounter = 0;
}
