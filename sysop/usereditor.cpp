// The user editor: the caller's record on a full-screen form of 45 fields, edited on the local
// screen alone with keys read straight from the local keyboard. Nothing else runs meanwhile
// (no hotkeys, no supervision), and the caller sees nothing of it.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>

#include "platform/files.h"
#include "session/session.h"
#include "sysop/glyphs.h"
#include "sysop/sysop.h"
#include "text/crunched.h"
#include "toolbox/toolbox.h"

namespace {

// The kind decides both how showValue draws a field and which editor editField hands it to.
enum class Kind : uint8_t { Text, Password, Number, FlagSet, Sex, Time, Date, DateFormat, FlagsPanel, Protocol };
// Size and signedness of a number in the record; None for fields that hold no number.
enum class Width : uint8_t { None, U8, U16, I16, I32 };

struct Field {
  Kind kind;
  // Byte offset of the value within the record's raw bytes.
  uint16_t offset;
  // Screen column and row where the value is drawn and edited.
  uint8_t column, row;
  uint8_t width;     // characters the entry takes
  uint8_t capacity;  // characters a text field holds
  uint8_t room;      // cells a value may cover on the form without touching a label or the frame
  Width number;
  // Largest entry the sysop may type; rangeOf narrows it further to what the width can store.
  int32_t maximum;
};

// The places come from SessionRecord; a number's width must be the field's size there (a
// mismatch stops the compilation: the throw is not a constant expression).
constexpr uint16_t bytesOf(Width w) {
  // Width::None gives 0 bytes.
  switch (w) {
    case Width::U8: return 1;
    case Width::U16: case Width::I16: return 2;
    case Width::I32: return 4;
    default: return 0;
  }
}
using records::FieldAt;
// Capacity comes from the record field and bounds what is stored, width bounds typing and room
// bounds display: the address lines take 35 characters of entry but show up to 50.
constexpr Field text(FieldAt at, uint8_t col, uint8_t row, uint8_t width, uint8_t room) {
  return {Kind::Text, at.offset, col, row, width, at.capacity, room, Width::None, 0};
}
// Numbers are stored as binary, so their capacity stays 0.
constexpr Field number(FieldAt at, uint8_t col, uint8_t row, uint8_t width, Width w, int32_t maximum, uint8_t room) {
  if (bytesOf(w) != at.bytes) throw "a number's width differs from its field";
  return {Kind::Number, at.offset, col, row, width, 0, room, w, maximum};
}
// One size serves as entry width, capacity and room; the default 0 suits the sex, date-format and
// flags-panel kinds, whose editors read no width.
constexpr Field other(Kind kind, FieldAt at, uint8_t col, uint8_t row, uint8_t width = 0) {
  return {kind, at.offset, col, row, width, width, width, Width::None, 0};
}

// Must equal the table's count: editField indexes the table with ed.index, and UserEditor wraps
// the index at this bound.
constexpr int kFields = 45;
// Seven nines fill the seven-character entry of the 32-bit fields.
constexpr int32_t kLargeNumber = 9999999;

// The fields in their Tab order.
constexpr Field kFieldTable[kFields] = {
    text(SessionRecord::userNameField, 13, 2, 35, 35),                                   // Name
    text(SessionRecord::handleField, 13, 3, 35, 35),                                     // Handle
    text(SessionRecord::cityField, 13, 4, 25, 25),                                       // Location
    {Kind::Password, SessionRecord::passwordField.offset, 13, 5, 15, SessionRecord::passwordField.capacity, 16, Width::None, 0},
    number(SessionRecord::securityField, 13, 6, 5, Width::U16, 65535, 11),               // Security
    text(SessionRecord::voicePhoneField, 13, 7, 15, 15),                                 // Home#
    text(SessionRecord::dataPhoneField, 13, 8, 15, 15),                                  // Data#
    other(Kind::FlagSet, SessionRecord::flagsField(0), 13, 9, 8),                        // A flags
    other(Kind::FlagSet, SessionRecord::flagsField(1), 13, 10, 8),                       // B flags
    other(Kind::FlagSet, SessionRecord::flagsField(2), 13, 11, 8),                       // C flags
    other(Kind::FlagSet, SessionRecord::flagsField(3), 13, 12, 8),                       // D flags
    number(SessionRecord::creditField, 13, 13, 7, Width::I32, kLargeNumber, 11),         // Credit
    number(SessionRecord::pendingCreditField, 13, 14, 7, Width::I32, kLargeNumber, 11),  // Pending
    number(SessionRecord::groupField, 13, 15, 5, Width::U16, 65535, 11),                 // Group
    other(Kind::Sex, SessionRecord::sexField, 13, 16),
    text(SessionRecord::forwardToField, 11, 18, 35, 35),                                 // Fwd
    text(SessionRecord::address1Field, 11, 19, 35, 50),                                  // Addr1
    text(SessionRecord::address2Field, 11, 20, 35, 50),                                  // Addr2
    text(SessionRecord::address3Field, 11, 21, 35, 50),                                  // Addr3
    text(SessionRecord::commentField, 11, 22, 35, 69),                                   // Comnt
    other(Kind::Time, SessionRecord::lastTimeOnField, 41, 6, 5),                         // Last time
    other(Kind::Date, SessionRecord::lastDateOnField, 41, 7, 8),                         // Last date
    other(Kind::Date, SessionRecord::firstDateField, 41, 8, 8),                          // 1st date
    other(Kind::Date, SessionRecord::subDateField, 41, 9, 8),                            // Sub date
    other(Kind::Date, SessionRecord::birthDateField, 41, 10, 8),                         // Birthdate
    number(SessionRecord::minutesUsedTodayField, 44, 11, 5, Width::I16, 65535, 11),      // Time Used
    number(SessionRecord::screenLengthField, 44, 12, 5, Width::U16, 65535, 10),          // Screen Length
    number(SessionRecord::lastPasswordChangeField, 44, 13, 3, Width::U8, 999, 9),        // Last pwd change
    number(SessionRecord::lastDobCheckField, 44, 14, 3, Width::U8, 999, 10),             // Last DOB check
    other(Kind::DateFormat, SessionRecord::dateFormatField, 44, 15),
    other(Kind::FlagsPanel, SessionRecord::userAttributes1Field, 72, 2),
    number(SessionRecord::uploadsField, 72, 3, 7, Width::I32, kLargeNumber, 8),          // Uploads
    number(SessionRecord::downloadsField, 72, 4, 7, Width::I32, kLargeNumber, 8),        // Dnloads
    number(SessionRecord::uploadKbField, 72, 5, 7, Width::I32, kLargeNumber, 8),         // UploadK
    number(SessionRecord::downloadKbField, 72, 6, 7, Width::I32, kLargeNumber, 8),       // DnloadK
    number(SessionRecord::todayKbField, 72, 7, 7, Width::I32, kLargeNumber, 8),          // TodayK
    number(SessionRecord::msgsPostedField, 72, 8, 6, Width::U16, 65535, 8),              // Messages posted
    number(SessionRecord::msgsReadField, 72, 9, 7, Width::I32, kLargeNumber, 8),         // High msg read
    number(SessionRecord::numCallsField, 72, 10, 7, Width::I32, kLargeNumber, 8),        // Number of calls
    number(SessionRecord::msgAreaField, 72, 11, 3, Width::U16, 999, 8),                  // Last msg area
    number(SessionRecord::fileAreaField, 72, 12, 5, Width::U16, 65535, 8),               // Last file area
    number(SessionRecord::fileGroupField, 72, 13, 5, Width::U16, 65535, 8),              // Last file group
    number(SessionRecord::msgGroupField, 72, 14, 5, Width::U16, 65535, 8),               // Last msg group
    other(Kind::Protocol, SessionRecord::defaultProtocolField, 72, 15, 1),
    number(SessionRecord::languageField, 72, 16, 3, Width::U8, 999, 8),                  // Language
};

// Position of the password in the Tab order; editPassword keeps asking only while the index stays
// here.
constexpr int kPasswordField = 3;
constexpr uint16_t kPasswordCrcOffset = SessionRecord::passwordCrcField.offset;
constexpr uint16_t kAttributes1Offset = SessionRecord::userAttributes1Field.offset;
constexpr uint16_t kAttributes2Offset = SessionRecord::userAttributes2Field.offset;
constexpr uint16_t kSelectedMailOnlyOffset = SessionRecord::selectedMailOnlyField.offset;

constexpr auto kRecordFile = scrambled("EXITINFO.BBS");
constexpr auto kSaveQuestion = scrambled("Save Y/N? ");
// Drawn over the hidden-password mark at column 13; its text takes 25 cells, so the cursor goes to
// 13 + 25 = 38, onto the shaded cell.
constexpr auto kEntryPrompt = "Enter new password (y,n) \xB1";
// The password is never shown: a record's password stays on the form as this mark.
constexpr auto kHiddenPassword = "\xFE YEAH RIGHT \xFE\xB1\xB1";
constexpr auto kWriteFailed = "WRITE FAILED!";

// Each text is padded to seven characters, so drawing one over another, such as Male over Unknown,
// leaves no remnant.
constexpr scramble::Scrambled<8> kSexTexts[3] = {scrambled("Male   "), scrambled("Female "), scrambled("Unknown")};
// Eight characters each; showDateFormat takes only the letter pairs at positions 1, 4 and 7.
constexpr scramble::Scrambled<9> kDateFormats[4] = {scrambled("DD-MM-YY"), scrambled("MM-DD-YY"), scrambled("YY-MM-DD"),
                                                    scrambled("DD-Mo-YY")};

// The flags panel: a 26-column frame and its 17 labels.
struct FrameLine {
  // 26 frame characters and a terminating zero.
  char text[27];
};
// The value-initialised line leaves text[26] as zero; cells 0 and 25 hold the corners or sides,
// and cells 1 to 24 the fill.
constexpr FrameLine frameLine(char left, char fill, char right) {
  FrameLine line{};
  line.text[0] = left;
  for (int i = 1; i < 25; ++i) line.text[i] = fill;
  line.text[25] = right;
  return line;
}
constexpr auto kPanelTop = scrambled(frameLine('\xD5', '\xCD', '\xB8').text);
constexpr auto kPanelSide = scrambled(frameLine('\xB3', ' ', '\xB3').text);
constexpr auto kPanelBottom = scrambled(frameLine('\xD4', '\xCD', '\xBE').text);
// Items 1 to 17 are drawn on rows 3 to 19, between the top at row 2 and the bottom at row 20.
constexpr int kPanelItems = 17;
constexpr const char* kPanelLabels[kPanelItems] = {
    "            Deleted :", "       Clear screen :", "        More prompt :", "               ANSI :",
    "            No-kill :", "      Xfer priority :", " Full screen editor :", "         Quiet mode :",
    "           Hot-keys :", "             Avatar :", " Full screen viewer :", "             Hidden :",
    "      Page priority :", "    No new echomail :", "              Guest :", "          Post bill :",
    " Selected mail only :",
};

// index may step to -1 or to kFields as a field is left, and UserEditor wraps it before the next
// edit; exitRequest opens the save box, and done ends the editor.
struct Editor {
  SessionRecord record;
  int index = 0;
  bool exitRequest = false;
  bool done = false;
};

// ---- The record's values ----

Str textOf(const Editor& ed, const Field& f) {
  // The text of capacity bytes at the field's offset.
  return records::getText(ed.record.raw, SessionRecord::kSize, f.offset, f.capacity);
}
void setText(Editor& ed, const Field& f, const Str& s) {
  records::setText(ed.record.raw, SessionRecord::kSize, f.offset, f.capacity, s);
}

// A signed 16-bit field is read unsigned and then reinterpreted, so a stored 0xFFFF gives -1; a
// field with no width reads as 0.
int32_t numberOf(const Editor& ed, const Field& f) {
  const uint8_t* r = ed.record.raw;
  switch (f.number) {
    case Width::U8: return r[f.offset];
    case Width::U16: return records::getU16(r, f.offset);
    case Width::I16: return static_cast<int16_t>(records::getU16(r, f.offset));
    case Width::I32: return records::getI32(r, f.offset);
    case Width::None: break;
  }
  return 0;
}

void setNumber(Editor& ed, const Field& f, int32_t value) {
  uint8_t* r = ed.record.raw;
  switch (f.number) {
    case Width::U8: r[f.offset] = static_cast<uint8_t>(value); break;
    case Width::U16:
    // Both 16-bit widths write the low 16 bits. acceptNumber has already kept the value in range,
    // so -1 in a signed field is stored as 0xFFFF and reads back as -1.
    case Width::I16: records::setU16(r, f.offset, static_cast<uint16_t>(value)); break;
    case Width::I32: records::setI32(r, f.offset, value); break;
    case Width::None: break;
  }
}

struct Range {
  int32_t low, high;
};
// What a field can hold, within the maximum of its entry: a value outside is refused rather than
// stored into fewer bits than it needs.
Range rangeOf(const Field& f) {
  switch (f.number) {
    case Width::U8: return {0, std::min(f.maximum, 255)};
    case Width::U16: return {0, std::min(f.maximum, 65535)};
    case Width::I16: return {-32768, std::min(f.maximum, 32767)};
    case Width::I32: return {std::numeric_limits<int32_t>::min(), f.maximum};
    case Width::None: break;
  }
  return {0, 0};
}

// An empty entry (or a lone "-") means 0; anything that is no number, or lies outside what the
// field can hold, is refused.
bool acceptNumber(const Field& f, const Str& entry, int32_t& value) {
  // For example, "300" in Language is a number but lies above 255 and is refused, while an empty
  // entry sets the field to 0.
  if (entry.empty() || entry == "-") {
    value = 0;
    return true;
  }
  if (!TextToNumberChecked(entry, value)) return false;
  const Range range = rangeOf(f);
  return value >= range.low && value <= range.high;
}

// ---- Showing the values ----

void show(const Field& f, int column, const Str& s) { WriteAtColour(column, f.row, 15, 1, s); }

// Str positions start at 1: at most the first room characters.
Str clipped(const Str& s, int room) { return s.copy(1, room); }

Str sexText(uint8_t value) {
  // 1 is Male and 2 Female; 0 or any other byte is Unknown.
  const int i = value == 1 ? 0 : value == 2 ? 1 : 2;
  return Unscramble(kSexTexts[i].str());
}

void showSex(const Editor& ed, const Field& f) { show(f, f.column, sexText(ed.record.raw[f.offset])); }

// A value that no format has (a damaged record) shows as blanks.
void showDateFormat(const Editor& ed, const Field& f) {
  // Format values 0 to 3 index kDateFormats.
  const uint8_t value = ed.record.raw[f.offset];
  const Str format = value < 4 ? Unscramble(kDateFormats[value].str()) : Repeated(' ', 8);
  // The parts go at column, column+3 and column+6, taking characters 1-2, 4-5 and 7-8, so the
  // separators drawn on the form stay; "YY-MM-DD" shows YY, MM and DD.
  for (int part = 0; part < 3; ++part) show(f, f.column + 3 * part, format.copy(1 + 3 * part, 2));
}

void showValue(const Editor& ed, const Field& f) {
  switch (f.kind) {
    // Text is clipped to room, not to width, so a stored text longer than the entry still shows up
    // to the room.
    case Kind::Text: show(f, f.column, clipped(textOf(ed, f), f.room)); break;
    case Kind::Password: show(f, f.column, kHiddenPassword); break;
    case Kind::Number: {
      // The widest 32-bit value, "-2147483648", has 11 characters, exactly the room of Security
      // and Credit.
      const Str digits = NumberToText(numberOf(ed, f));
      // Too wide for its place (a damaged record): marked, never cut into a wrong number.
      show(f, f.column, digits.length() <= f.room ? digits : Repeated('*', f.room));
      break;
    }
    case Kind::FlagSet: WriteAt(f.column, f.row, FlagPicture(ed.record.raw[f.offset])); break;
    case Kind::Sex: showSex(ed, f); break;
    case Kind::Time:
    case Kind::Date: {
      const Str value = textOf(ed, f);
      // A time shows two pairs of characters and a date three, each pair three columns after the
      // one before.
      const int parts = f.kind == Kind::Time ? 2 : 3;
      for (int part = 0; part < parts; ++part) show(f, f.column + 3 * part, value.copy(1 + 3 * part, 2));
      break;
    }
    case Kind::DateFormat: showDateFormat(ed, f); break;
    // The flags panel draws nothing here; it appears only when entered with Enter.
    case Kind::FlagsPanel: break;
    // The protocol is one byte, shown as the character it codes.
    case Kind::Protocol: show(f, f.column, Str::ofChar(static_cast<char>(ed.record.raw[f.offset]))); break;
  }
}

// Redraws the whole form; the password and flags-panel editors call it afterwards to wipe what
// they drew over the form.
void drawForm(const Editor& ed) {
  WaitRetrace();
  DrawCrunchedScreen(UserEditorForm, UserEditorFormLength);
  for (const Field& f : kFieldTable) showValue(ed, f);
}

// ---- Editing ----

bool isPrevious(int key) { return key == kKeyShiftTab || key == kKeyUp; }

// Time and date fields put their separators in as the digits come.
char separatorBefore(const Field& f, int pos, int key) {
  // Only a digit or blank gets a separator: typing a date's third digit at pos 2 inserts '-'
  // before it.
  const bool digitOrBlank = (key >= '0' && key <= '9') || key == ' ';
  if (!digitOrBlank) return 0;
  if (f.kind == Kind::Time && pos == 2) return ':';
  if (f.kind == Kind::Date && (pos == 2 || pos == 5)) return '-';
  return 0;
}

// A number entry takes digits, and a minus only as its first character.
bool acceptsCharacter(const Field& f, int pos, int key) {
  if (f.kind != Kind::Number) return true;
  return (key >= '0' && key <= '9') || (key == '-' && pos == 0);
}

// Edits `value` in place at the field's place; moves the field index on Tab, Enter, Shift-Tab
// and the vertical arrows, and sets the exit request on ESC.
Str editText(Editor& ed, const Field& f, Str value, int width, int room) {
  // Remembered so the loop ends once an arrow or Shift-Tab has moved the index.
  const int startIndex = ed.index;
  // The cursor keys do nothing in time and date fields, so typing and Backspace there work only at
  // the end of the text.
  const bool cursorMoves = f.kind != Kind::Time && f.kind != Kind::Date;
  const char fill = glyph::kMediumShade;
  // pos counts the characters before the cursor, from 0, while Str positions start at 1, so the
  // character under the cursor is at pos+1.
  int pos = value.length();
  bool end = false;
  while (!end && ed.index == startIndex) {
    WriteAt(f.column, f.row, clipped(value, room));
    // The cursor never goes more than room cells past the column, even when the text is longer.
    SetCursor(f.column + std::min(pos, room), f.row);
    const int key = readLocalKeyCode();
    if (key >= kKeyExtended) {
      switch (key) {
        case kKeyShiftTab:
        case kKeyUp: --ed.index; break;
        case kKeyDown: ++ed.index; break;
        // The cursor keys may push pos out of range; the clamp at the end of each pass brings it
        // back.
        case kKeyHome: if (cursorMoves) pos = 0; break;
        case kKeyLeft: if (cursorMoves) --pos; break;
        case kKeyRight: if (cursorMoves) ++pos; break;
        case kKeyEnd: if (cursorMoves) pos = value.length(); break;
        case kKeyDel:
          if (pos < value.length()) value.erase(pos + 1, 1);
          // The shaded fill covers the cell that the shortened text no longer reaches.
          WriteAt(f.column, f.row, clipped(value + fill, room));
          break;
        default: break;
      }
    } else if (key == kKeyBackspace) {
      if (pos > 0) {
        // Removes the character before the cursor, at 1-based position pos.
        value.erase(pos, 1);
        WriteAt(f.column, f.row, clipped(value + fill, room));
        --pos;
      }
    } else if (key == kKeyTab || key == kKeyEnter) {
      ++ed.index;
      end = true;
    } else if (key == kKeyEscape) {
      ed.exitRequest = true;
      end = true;
    } else if (key == kKeyCtrlA) {
      end = true;
    } else if (key >= kKeySpace && value.length() < width && acceptsCharacter(f, pos, key)) {
      const char separator = separatorBefore(f, pos, key);
      // The separator goes in only when both it and the digit fit. Trace: "12" with pos 2 and key
      // '3' in a date puts '-' at position 3 (pos 3), then '3' at position 4 (pos 4), giving
      // "12-3".
      if (separator && value.length() + 2 <= width) value.insert(Str::ofChar(separator), ++pos);
      value.insert(Str::ofChar(static_cast<char>(key)), ++pos);
    }
    // For example, Left at pos 0 gives -1, which is clamped back to 0.
    pos = std::clamp(pos, 0, value.length());
  }
  return value;
}

void editTextField(Editor& ed, const Field& f) {
  // Time and date fields come here too, and editText inserts their separators.
  setText(ed, f, editText(ed, f, textOf(ed, f), f.width, f.room));
}

// A value that stays as it was is left alone, even one the entry could not take (a number
// wider than the entry, from a record written elsewhere). A refused value is edited again.
void editNumberField(Editor& ed, const Field& f) {
  const int startIndex = ed.index;
  const Str start = NumberToText(numberOf(ed, f));
  Str entry = start;
  for (;;) {
    entry = editText(ed, f, entry, f.width, f.room);
    // Comparing text rather than values keeps a stored value the entry would refuse, such as 5000
    // in Last msg area, when the sysop passes through without a change.
    if (entry == start) return;
    int32_t value;
    if (acceptNumber(f, entry, value)) {
      setNumber(ed, f, value);
      return;
    }
    // A refused entry keeps the sysop on this field: Tab, the arrows and Escape are undone, and
    // the refused text is edited again.
    ed.index = startIndex;
    ed.exitRequest = false;
  }
}

void editFlagSet(Editor& ed, const Field& f) {
  const int startIndex = ed.index;
  Str picture = FlagPicture(ed.record.raw[f.offset]);
  // The cursor starts after the eighth flag; pos counts the flags before the cursor, and picture
  // positions 1 to 8 hold 'X' or '-'.
  int pos = 8;
  while (ed.index == startIndex && !ed.exitRequest) {
    WriteAt(f.column, f.row, picture);
    SetCursor(f.column + pos, f.row);
    const int key = readLocalKeyCode();
    switch (key) {
      case 'X': case 'x': case '-':
        // Sets the flag after the cursor and moves past it; a lowercase x is stored as 'X'.
        if (pos < 8) picture.at(++pos) = key == '-' ? '-' : 'X';
        break;
      case kKeyBackspace:
        // Clears the flag before the cursor and steps back.
        if (pos > 0) picture.at(pos--) = '-';
        break;
      case kKeyDel:
        if (pos < 8) picture.at(pos + 1) = '-';
        break;
      case kKeyHome: pos = 0; break;
      case kKeyEnd: pos = 8; break;
      case kKeyLeft: pos = std::max(0, pos - 1); break;
      case kKeyRight: pos = std::min(8, pos + 1); break;
      case kKeyShiftTab: case kKeyUp: --ed.index; break;
      case kKeyDown: case kKeyTab: case kKeyEnter: ++ed.index; break;
      case kKeyEscape: ed.exitRequest = true; break;
      default: break;
    }
  }
  // Character i becomes bit i-1, so "X-X-----" gives 1 + 4 = 5. The flags are written back on
  // every way out, Escape included.
  uint8_t flags = 0;
  for (int i = 1; i <= 8; ++i)
    if (picture.at(i) == 'X') flags |= static_cast<uint8_t>(1 << (i - 1));
  ed.record.raw[f.offset] = flags;
}

void editPassword(Editor& ed, const Field& f) {
  show(f, f.column, kEntryPrompt);
  SetCursor(38, f.row);
  // Y opens an empty entry; N, Tab and Down pass over the field without a change.
  while (ed.index == kPasswordField && !ed.exitRequest) {
    const int key = readLocalKeyCode();
    if (isPrevious(key)) {
      --ed.index;
    } else if (key == kKeyDown || key == kKeyTab || key == 'N' || key == 'n') {
      ++ed.index;
    } else if (key == 'Y' || key == 'y') {
      // 16 shaded cells for the entry plus 11 blanks cover the 26-character prompt.
      show(f, f.column, Repeated(glyph::kMediumShade, 16) + Repeated(' ', 11));
      // A new entry always starts empty: the old password is never put on the screen.
      const Str entry = editText(ed, f, Str(), f.width, f.room);
      // An empty entry leaves both the password and its CRC as they were.
      if (!entry.empty()) {
        const Str password = UpperCase(entry);
        // The CRC, started from 0xFFFFFFFF, is taken over the same upper-cased text that is
        // stored, so the two always come from one entry.
        records::setI32(ed.record.raw, kPasswordCrcOffset,
                        static_cast<int32_t>(Crc32Update(0xFFFFFFFFu, password.data(), static_cast<uint16_t>(password.length()))));
        setText(ed, f, password);
      }
    }
  }
  // Redrawing puts the hidden mark back over the prompt and the entry.
  drawForm(ed);
}

// Sex and date format step through their values with Space.
void editChoice(Editor& ed, const Field& f) {
  const int startIndex = ed.index;
  SetCursor(f.column, f.row);
  // Every pass writes the value back and redraws it, whatever key came, Tab included.
  while (ed.index == startIndex && !ed.exitRequest) {
    const int key = readLocalKeyCode();
    int value = ed.record.raw[f.offset];
    if (key == ' ') {
      // Space steps sex through 0, 1, 2 and back to 0, and the date format through 0 to 3 and back
      // to 0; a date format above 3 goes to 0 on Space.
      if (f.kind == Kind::Sex) ++value;
      else value = value >= 3 ? 0 : value + 1;
    } else if (f.kind == Kind::Sex && (key == 'F' || key == 'f')) {
      value = 2;
    } else if (f.kind == Kind::Sex && (key == 'M' || key == 'm')) {
      value = 1;
    } else if (f.kind == Kind::Sex && (key == 'U' || key == 'u')) {
      value = 0;
    } else if (key == kKeyTab || key == kKeyEnter || key == kKeyDown) {
      ++ed.index;
    } else if (isPrevious(key)) {
      --ed.index;
    } else if (key == kKeyEscape) {
      ed.exitRequest = true;
    }
    // A damaged sex byte above 2 becomes 0 on any key.
    if (f.kind == Kind::Sex && value > 2) value = 0;
    ed.record.raw[f.offset] = static_cast<uint8_t>(value);
    if (f.kind == Kind::Sex) showSex(ed, f);
    else showDateFormat(ed, f);
    SetCursor(f.column, f.row);
  }
}

// ---- Flags panel ----

struct PanelItem {
  uint16_t offset;
  uint8_t bit;  // 0xFF: the whole byte, 1 or 0
};
// Items 1-8 are bits 0-7 of the first attribute byte, items 9-16 bits 0-7 of the second, and item
// 17 the whole selected-mail-only byte; item 10, for example, is bit 1 of the second byte.
constexpr PanelItem panelItem(int item) {
  if (item <= 8) return {kAttributes1Offset, static_cast<uint8_t>(item - 1)};
  if (item <= 16) return {kAttributes2Offset, static_cast<uint8_t>(item - 9)};
  return {kSelectedMailOnlyOffset, 0xFF};
}

bool panelValue(const Editor& ed, int item) {
  const PanelItem p = panelItem(item);
  const uint8_t byte = ed.record.raw[p.offset];
  // For the whole-byte item, any nonzero byte reads as on.
  return p.bit == 0xFF ? byte != 0 : ((byte >> p.bit) & 1) != 0;
}

void setPanelValue(Editor& ed, int item, bool on) {
  const PanelItem p = panelItem(item);
  uint8_t& byte = ed.record.raw[p.offset];
  // The whole-byte item is written back as exactly 1 or 0.
  if (p.bit == 0xFF) byte = on ? 1 : 0;
  else if (on) byte = static_cast<uint8_t>(byte | (1 << p.bit));
  else byte = static_cast<uint8_t>(byte & ~(1 << p.bit));
}

void runFlagsPanel(Editor& ed) {
  // The 26-wide frame spans columns 50 to 75, the labels start at column 51, and the Y/N values
  // sit in column 73.
  constexpr int kPanelColumn = 50, kValueColumn = 73;
  WriteAtColour(kPanelColumn, 2, 9, 1, Unscramble(kPanelTop.str()));
  for (int item = 1; item <= kPanelItems; ++item) {
    WriteAtColour(kPanelColumn, item + 2, 9, 1, Unscramble(kPanelSide.str()));
    WriteAtColour(kPanelColumn + 1, item + 2, 15, 1, kPanelLabels[item - 1]);
  }
  WriteAtColour(kPanelColumn, kPanelItems + 3, 9, 1, Unscramble(kPanelBottom.str()));
  // Indexed 1 to 17; slot 0 is never used.
  bool shown[kPanelItems + 1];
  for (int item = 1; item <= kPanelItems; ++item) shown[item] = panelValue(ed, item);
  int current = 1;
  for (;;) {
    // Moving past either end wraps: Down from 17 lands on 1, and Up from 1 on 17.
    if (current > kPanelItems) current = 1;
    if (current < 1) current = kPanelItems;
    for (int item = 1; item <= kPanelItems; ++item) {
      // Every pass writes all 17 choices into the record, so the record follows each keystroke.
      setPanelValue(ed, item, shown[item]);
      WriteAtColour(kValueColumn, item + 2, 15, 1, shown[item] ? "Y" : "N");
    }
    SetCursor(kValueColumn, current + 2);
    const int key = readLocalKeyCode();
    // Escape closes only the panel; the editor does not go to the save box.
    if (key == kKeyEscape) break;
    if (key == 'Y' || key == 'y' || key == 'N' || key == 'n') {
      // Y or N sets the current item and steps to the next one.
      shown[current++] = key == 'Y' || key == 'y';
    } else if (key == 'H' || key == kKeyUp) {
      --current;
    } else if (key == 'P' || key == kKeyDown) {
      ++current;
    }
  }
  for (int item = 1; item <= kPanelItems; ++item) setPanelValue(ed, item, shown[item]);
  drawForm(ed);
}

void editFlagsPanel(Editor& ed, const Field& f) {
  SetCursor(f.column, f.row);
  // One key per call; after the panel closes, the index is unchanged, so the same field waits for
  // the next key.
  const int key = readLocalKeyCode();
  if (isPrevious(key)) --ed.index;
  else if (key == kKeyDown || key == kKeyTab) ++ed.index;
  else if (key == kKeyEscape) ed.exitRequest = true;
  else if (key == kKeyEnter) runFlagsPanel(ed);
}

void editProtocol(Editor& ed, const Field& f) {
  SetCursor(f.column, f.row);
  const int key = readLocalKeyCode();
  // Extended keys only move between fields.
  if (key >= kKeyExtended) {
    if (isPrevious(key)) --ed.index;
    else if (key == kKeyDown) ++ed.index;
  } else if (key == kKeyEscape) {
    ed.exitRequest = true;
  } else if (key == kKeyTab) {
    ++ed.index;
  } else {
    // Any other key below the extended range is stored as the protocol byte, and editing moves on.
    ed.record.raw[f.offset] = static_cast<uint8_t>(key);
    ++ed.index;
  }
  // Redrawn whichever key came.
  showValue(ed, f);
}

void editField(Editor& ed) {
  const Field& f = kFieldTable[ed.index];
  switch (f.kind) {
    case Kind::Text:
    case Kind::Time:
    case Kind::Date: editTextField(ed, f); break;
    case Kind::Password: editPassword(ed, f); break;
    case Kind::Number: editNumberField(ed, f); break;
    case Kind::FlagSet: editFlagSet(ed, f); break;
    case Kind::Sex:
    case Kind::DateFormat: editChoice(ed, f); break;
    case Kind::FlagsPanel: editFlagsPanel(ed, f); break;
    case Kind::Protocol: editProtocol(ed, f); break;
  }
}

// ---- The record file ----

// A failed read leaves the record as it was allocated: a copy of the caller's record in memory,
// so that saving after a failed read never writes an empty record over the caller's.
void readRecordFile(Editor& ed) {
  platform::DosFile file;
  if (platform::dosOpen(Unscramble(kRecordFile.str()).view(), platform::OpenMode::Read, file) != platform::kDosOk) return;
  SessionRecord buffer;
  // Reading into a separate buffer keeps the record untouched when the read fails partway.
  const bool ok = platform::dosRead(file, buffer.raw, SessionRecord::kSize) == platform::kDosOk;
  platform::dosClose(file);
  if (ok) ed.record = buffer;
}

bool writeRecordFile(const Editor& ed) {
  // The whole file is replaced by exactly kSize bytes of the record.
  return platform::rewriteWholeFile(Unscramble(kRecordFile.str()).view(),
                                    std::string_view(reinterpret_cast<const char*>(ed.record.raw),
                                                     SessionRecord::kSize)) == platform::kDosOk;
}

void saveBox(Editor& ed) {
  using namespace glyph;
  // The box spans columns 31 to 48 and rows 7 to 11; the question sits inside it on row 9.
  constexpr int kColumn = 31, kTop = 7;
  WriteAtColour(kColumn, kTop, 9, 1, Str::ofChar(kSingleTopLeft) + Repeated(kDoubleHorizontal, 16) + kSingleTopRight);
  for (int row = kTop + 1; row <= kTop + 3; ++row)
    WriteAtColour(kColumn, row, 9, 1, Str::ofChar(kSingleVertical) + Repeated(' ', 16) + kSingleVertical);
  WriteAtColour(kColumn, kTop + 4, 9, 1,
                Str::ofChar(kSingleBottomLeft) + Repeated(kDoubleHorizontal, 16) + kSingleBottomRight);
  WriteAtColour(35, 9, 12, 1, Unscramble(kSaveQuestion.str()));
  SetCursor(44, 9);
  for (;;) {
    const int key = readLocalKeyCode();
    // Lowercase letters are raised by 32, so y and n count as Y and N.
    const int answer = key >= 'a' && key <= 'z' ? key - 32 : key;
    if (answer == 'Y') {
      WriteAtColour(44, 9, 12, 1, "Y");
      // A save that did not reach the disk is said so; the sysop may try again or give up.
      if (!writeRecordFile(ed)) {
        WriteAtColour(33, 10, 12, 1, kWriteFailed);
        SetCursor(44, 9);
        // After a failed write, the question stays open and Y tries the write again.
        continue;
      }
      ed.done = true;
      return;
    }
    if (answer == 'N') {
      ed.done = true;
      return;
    }
    if (answer == kKeyEscape && sysopKeyboardGone()) {
      ed.done = true;  // nobody is left to answer: nothing is saved, as after N
      return;
    }
    // Escape with a keyboard present returns to the form with nothing saved, and editing resumes
    // at the same field; any other key is ignored.
    if (answer == kKeyEscape) {
      drawForm(ed);
      ed.exitRequest = false;
      return;
    }
  }
}

}  // namespace

void UserEditor() {
  auto ed = std::make_unique<Editor>();
  // The caller's record in memory is the starting point; the file read below replaces it only when
  // it succeeds.
  if (host.exitInfo) ed->record = *host.exitInfo;
  readRecordFile(*ed);
  drawForm(*ed);
  // Column 13 is where the Name field starts, so the cursor lands just after the stored name.
  SetCursor(13 + ed->record.userName().length(), 2);
  while (!ed->done) {
    // Cleared each pass, so a request from an earlier pass cannot reopen the save box.
    ed->exitRequest = false;
    // Wrapping takes a pass of its own: Shift-Tab on Name gives -1, the next pass sets 44
    // (Language), and the pass after that edits it.
    if (ed->index < 0) ed->index = kFields - 1;
    else if (ed->index >= kFields) ed->index = 0;
    else editField(*ed);
    // The save box either ends the editor or returns to the form.
    if (ed->exitRequest) saveBox(*ed);
  }
}
