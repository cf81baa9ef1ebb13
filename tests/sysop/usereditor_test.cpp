// The user editor driven by the sysop's keys: the values on the form, moving through the
// fields, every kind of editing, the flags panel, the save box, and the record file written
// (or not) with every byte the editor does not own carried through.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "support/harness.h"
#include "support/sysop_script.h"
#include "sysop/sysop.h"
#include "toolbox/toolbox.h"

namespace {

using S = SysopScript;
namespace fs = std::filesystem;

constexpr size_t kRecordSize = SessionRecord::kSize;

uint32_t passwordCrc(const std::string& password) {
  return Crc32Update(0xFFFFFFFFu, password.data(), static_cast<uint16_t>(password.size()));
}

// Offsets the editor uses that the session record has no accessor for.
enum : size_t {
  kAddress1 = 354, kAddress2 = 405, kAddress3 = 456, kComment = 543, kPasswordCrc = 624,
  kAttributes1 = 675, kPending = 685, kScreenLength = 723, kLastPwdChange = 725, kGroup = 726,
  kDateFormat = 1157, kForwardTo = 1158, kProtocol = 1198, kLastDobCheck = 1201, kSex = 1202,
  kSelectedMailOnly = 1209, kPassword = 1210,
};

// Field indexes in Tab order.
enum : int {
  kName = 0, kHandle = 1, kPasswordField = 3, kSecurity = 4, kAFlags = 7, kCFlags = 9, kCredit = 11,
  kGroupField = 13, kSexField = 14, kComnt = 19, kLastTime = 20, kLastDate = 21, kTimeUsed = 25,
  kLastPwdChangeField = 27, kDateFormatField = 29, kFlagsPanel = 30, kUploads = 31, kMsgsPosted = 36,
  kProtocolField = 43, kLanguage = 44,
};

class UserEditorTest : public SessionHarness {
 protected:
  void SetUp() override {
    SessionHarness::SetUp();
    session.localMode = true;
    script.install(idle);
    fillRecord(record);
  }

  static void text(SessionRecord& r, size_t off, int capacity, const std::string& s) {
    records::setText(r.raw, kRecordSize, off, capacity, Str(s));
  }

  // A caller with a value in every field, and noise in every byte the editor does not own.
  static void fillRecord(SessionRecord& r) {
    std::mt19937 random(7);
    for (uint8_t& b : r.raw) b = static_cast<uint8_t>(random());
    r.setUserName("ANNA CALLER");
    r.setHandle("Annie");
    r.setCity("Utrecht");
    text(r, kPassword, 15, "SECRET");
    records::setI32(r.raw, kPasswordCrc, static_cast<int32_t>(passwordCrc("SECRET")));
    r.setSecurity(100);
    r.setVoicePhone("030-1234567");
    r.setDataPhone("030-7654321");
    r.setFlags(0, 0x05);
    r.setFlags(1, 0x00);
    r.setFlags(2, 0xFF);
    r.setFlags(3, 0x80);
    r.setCredit(1500);
    records::setI32(r.raw, kPending, -20);
    records::setU16(r.raw, kGroup, 3);
    r.raw[kSex] = 2;
    text(r, kForwardTo, 35, "");
    text(r, kAddress1, 50, "Main Street 1");
    text(r, kAddress2, 50, "");
    text(r, kAddress3, 50, "NL");
    text(r, kComment, 80, "Good caller");
    r.setLastTimeOn("21:45");
    r.setLastDateOn("03-07-96");
    r.setFirstDate("01-01-95");
    r.setSubDate("12-31-96");
    r.setBirthDate("05-06-70");
    r.setMinutesUsedToday(25);
    records::setU16(r.raw, kScreenLength, 24);
    r.raw[kLastPwdChange] = 10;
    r.raw[kLastDobCheck] = 3;
    r.raw[kDateFormat] = 1;
    r.raw[kAttributes1] = 0x0A;
    r.setUserAttributes2(0x01);
    r.raw[kSelectedMailOnly] = 1;
    r.setUploads(12);
    r.setDownloads(34);
    r.setUploadKb(5600);
    r.setDownloadKb(7800);
    r.setTodayKb(90);
    r.setMsgsPosted(77);
    r.setMsgsRead(1234);
    r.setNumCalls(56);
    r.setMsgArea(5);
    r.setFileArea(6);
    r.setFileGroup(7);
    r.setMsgGroup(8);
    r.raw[kProtocol] = 'Z';
    r.setLanguage(2);
  }

  void writeRecordFile(const SessionRecord& r) {
    std::ofstream("EXITINFO.BBS", std::ios::binary).write(reinterpret_cast<const char*>(r.raw), kRecordSize);
  }
  std::string recordFileBytes() {
    std::ifstream in("EXITINFO.BBS", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  SessionRecord recordFile() {
    SessionRecord r;
    const std::string bytes = recordFileBytes();
    EXPECT_EQ(bytes.size(), kRecordSize);
    std::copy(bytes.begin(), bytes.begin() + std::min(bytes.size(), kRecordSize), r.raw);
    return r;
  }
  // Moves from Name to field `index` with Tab.
  void goTo(int index) { script.times(index, S::tab()); }
  void saveWith(char answer) { script.press({S::esc(), S::ch(answer)}); }
  // Runs the editor on the record file until the script is spent and the editor has ended.
  void run() {
    UserEditor();
    EXPECT_TRUE(script.done()) << "keys left over";
  }
  // The cells of the local screen at the moment of the look.
  std::string at(const ScreenCopy& s, int column, int row, int width) { return s.utf8Row(row, column, column + width - 1); }

  SessionRecord record;
  SysopScript script;
};

// A sysop whose terminal hangs up in the middle of an edit: the editor closes as after Escape
// and No, and the record file stays as it was; also when it happens in the save box.
TEST_F(UserEditorTest, ASysopWhoHangsUpLeavesTheRecordAsItWas) {
  for (bool inSaveBox : {false, true}) {
    SCOPED_TRACE(inSaveBox);
    writeRecordFile(record);
    const std::string before = recordFileBytes();
    script.type("Changed name");
    if (inSaveBox) script.press(S::esc());
    script.hangUpAtTheEnd();
    run();
    EXPECT_EQ(recordFileBytes(), before);
  }
}

TEST_F(UserEditorTest, FormShowsEveryValue) {
  writeRecordFile(record);
  ScreenCopy s;
  int cursorColumn = 0, cursorRow = 0;
  script.look([&] {
    s = ScreenCopy::now();
    cursorColumn = platform::textScreen().cursorColumn;
    cursorRow = platform::textScreen().cursorRow;
  });
  saveWith('N');
  run();

  struct Shown {
    int column, row;
    std::string text;
  };
  const Shown values[] = {
      {13, 2, "ANNA CALLER▒"}, {13, 3, "Annie▒"}, {13, 4, "Utrecht▒"}, {13, 5, "■ YEAH RIGHT ■▒▒"},
      {13, 6, "100▒▒"}, {13, 7, "030-1234567▒"}, {13, 8, "030-7654321▒"}, {13, 9, "X-X-----"},
      {13, 10, "--------"}, {13, 11, "XXXXXXXX"}, {13, 12, "-------X"}, {13, 13, "1500▒▒▒"},
      {13, 14, "-20▒▒▒▒"}, {13, 15, "3▒▒▒▒"}, {13, 16, "Female "}, {11, 18, "▒▒▒"},
      {11, 19, "Main Street 1▒"}, {11, 20, "▒▒"}, {11, 21, "NL▒"}, {11, 22, "Good caller▒"},
      {41, 6, "21:45"}, {41, 7, "03-07-96"}, {41, 8, "01-01-95"}, {41, 9, "12-31-96"}, {41, 10, "05-06-70"},
      {44, 11, "25▒▒▒▒"}, {44, 12, "24▒▒▒"}, {44, 13, "10▒"}, {44, 14, "3▒▒"}, {44, 15, "MM-DD-YY"},
      {72, 2, "<ENTER>"}, {72, 3, "12▒▒▒▒▒"}, {72, 4, "34▒▒▒▒▒"}, {72, 5, "5600▒▒▒"}, {72, 6, "7800▒▒▒"},
      {72, 7, "90▒▒▒▒▒"}, {72, 8, "77▒▒▒"}, {72, 9, "1234▒▒▒"}, {72, 10, "56▒▒▒▒▒"}, {72, 11, "5▒▒"},
      {72, 12, "6▒▒▒▒"}, {72, 13, "7▒▒▒▒"}, {72, 14, "8▒▒▒▒"}, {72, 15, "Z"}, {72, 16, "2▒▒"},
  };
  for (const Shown& v : values) {
    const int width = static_cast<int>(platform::utf8TextToCp437(v.text).size());
    EXPECT_EQ(at(s, v.column, v.row, width), v.text) << "column " << v.column << ", row " << v.row;
  }
  // Values in white on blue; the flag pictures and separators keep the form's grey.
  for (const Shown& v : {Shown{13, 2, ""}, Shown{13, 6, ""}, Shown{41, 6, ""}, Shown{44, 6, ""}, Shown{13, 16, ""},
                         Shown{44, 15, ""}, Shown{72, 15, ""}, Shown{72, 16, ""}, Shown{13, 5, ""}})
    EXPECT_EQ(s.attribute(v.column, v.row), 0x1F) << v.column << "," << v.row;
  EXPECT_EQ(s.attribute(13, 9), 0x17);
  EXPECT_EQ(s.attribute(43, 6), 0x17);
  EXPECT_EQ(s.utf8Row(1, 66, 78), "╡ Edit user ╞");
  EXPECT_EQ(s.row(24, 9, 24), "[TAB] Next field");
  EXPECT_EQ(cursorColumn, 13 + 11);
  EXPECT_EQ(cursorRow, 2);
}

TEST_F(UserEditorTest, SaveBoxCellByCell) {
  writeRecordFile(record);
  ScreenCopy box;
  int cursorColumn = 0, cursorRow = 0;
  script.press(S::esc()).look([&] {
    box = ScreenCopy::now();
    cursorColumn = platform::textScreen().cursorColumn;
    cursorRow = platform::textScreen().cursorRow;
  });
  std::string before = recordFileBytes();
  script.press(S::ch('y'));
  run();
  EXPECT_EQ(box.utf8Row(7, 31, 48), "╒════════════════╕");
  for (int row = 8; row <= 10; ++row) EXPECT_EQ(box.utf8Row(row, 31, 31), "│") << row;
  for (int row = 8; row <= 10; ++row) EXPECT_EQ(box.utf8Row(row, 48, 48), "│") << row;
  EXPECT_EQ(box.utf8Row(8, 32, 47), rep(" ", 16));
  EXPECT_EQ(box.utf8Row(11, 31, 48), "╘════════════════╛");
  EXPECT_EQ(box.attribute(31, 7), 0x19);
  EXPECT_EQ(box.attribute(48, 11), 0x19);
  const std::string question = box.row(9, 35, 44);
  EXPECT_EQ(question.size(), 10u);
  EXPECT_EQ(box.attribute(35, 9), 0x1C);
  EXPECT_EQ(cursorColumn, 44);
  EXPECT_EQ(cursorRow, 9);
  EXPECT_EQ(platform::textScreen().cells[platform::cellOffset(44, 9)], 'Y');
  EXPECT_EQ(recordFileBytes(), before);  // saved unchanged: the same bytes
}

// Tab visits the 45 fields in their order and wraps; Shift-Tab and Up go back.
TEST_F(UserEditorTest, TabOrderAndWrapping) {
  writeRecordFile(record);
  struct Place {
    int column, row;
  };
  std::vector<Place> seen;
  auto note = [&] { seen.push_back({platform::textScreen().cursorColumn, platform::textScreen().cursorRow}); };
  script.look(note);
  for (int i = 0; i < 45; ++i) script.press(S::tab()).look(note);
  script.press(S::shiftTab()).look(note).press(S::up()).look(note).press(S::down()).look(note);
  saveWith('N');
  run();
  const Place expected[] = {
      {24, 2}, {18, 3}, {20, 4}, {38, 5}, {16, 6}, {24, 7}, {24, 8}, {21, 9}, {21, 10}, {21, 11}, {21, 12},
      {17, 13}, {16, 14}, {14, 15}, {13, 16}, {11, 18}, {24, 19}, {11, 20}, {13, 21}, {22, 22}, {46, 6},
      {49, 7}, {49, 8}, {49, 9}, {49, 10}, {46, 11}, {46, 12}, {46, 13}, {45, 14}, {44, 15}, {72, 2},
      {74, 3}, {74, 4}, {76, 5}, {76, 6}, {74, 7}, {74, 8}, {76, 9}, {74, 10}, {73, 11}, {73, 12},
      {73, 13}, {73, 14}, {72, 15}, {73, 16},
      {24, 2},  // Tab on Language: Name
      {73, 16}, {72, 15},  // Shift-Tab on Name: Language; Up: Protocol
      {73, 16},            // Down: Language again
  };
  ASSERT_EQ(seen.size(), std::size(expected));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].column, expected[i].column) << "step " << i;
    EXPECT_EQ(seen[i].row, expected[i].row) << "step " << i;
  }
}

TEST_F(UserEditorTest, TextEditingKeysAndEscapeKeepWhatWasTyped) {
  writeRecordFile(record);
  // Name: "ANNA CALLER" -> Home, Del, "H", End, Left x6, Backspace, "-" -> "HNNA-CALLER"; then the
  // handle gets typed text and ESC in the middle of it.
  script.press({S::home(), S::del(), S::ch('H'), S::end()}).times(6, S::left()).press({S::backspace(), S::ch('-'), S::tab()});
  script.press({S::ch('!'), S::left(), S::ch('?'), S::esc(), S::ch('Y')});
  run();
  const SessionRecord saved = recordFile();
  EXPECT_EQ(saved.userName(), "HNNA-CALLER");
  EXPECT_EQ(saved.handle(), "Annie?!");
}

TEST_F(UserEditorTest, NoDiscardsEveryChange) {
  writeRecordFile(record);
  const std::string before = recordFileBytes();
  script.type("XYZ").press(S::tab()).type("more");
  script.times(3, S::tab()).type("9");  // on to Security
  saveWith('N');
  run();
  EXPECT_EQ(recordFileBytes(), before);
}

TEST_F(UserEditorTest, SaveBoxEscapeGoesOnEditingTheSameField) {
  writeRecordFile(record);
  goTo(kHandle);
  script.press({S::ch('1'), S::esc(), S::esc(), S::ch('2'), S::esc(), S::ch('y')});
  run();
  EXPECT_EQ(recordFile().handle(), "Annie12");
}

// Every byte the editor does not own comes back as it was, and a text is cut to its field.
TEST_F(UserEditorTest, SavingChangesOnlyTheEditedBytes) {
  writeRecordFile(record);
  const std::string before = recordFileBytes();
  goTo(kComnt);
  script.times(11, S::backspace()).type(rep("c", 40)).press(S::esc()).press(S::ch('Y'));
  run();
  const std::string after = recordFileBytes();
  ASSERT_EQ(after.size(), kRecordSize);
  for (size_t i = 0; i < kRecordSize; ++i) {
    const bool commentField = i >= kComment && i <= kComment + 80;
    if (!commentField) {
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(records::getText(reinterpret_cast<const uint8_t*>(after.data()), kRecordSize, kComment, 80),
            rep("c", 35));  // the entry takes 35 characters
}

struct NumberCase {
  const char* name;
  int field;
  std::vector<S::Key> keys;  // after the field's text is emptied
  size_t offset;
  int bytes;
  int64_t stored;
};

std::vector<S::Key> keysOf(const std::string& text) {
  std::vector<S::Key> keys;
  for (char c : text) keys.push_back(c == '\b' ? S::backspace() : c == '\t' ? S::tab() : S::ch(c));
  return keys;
}

TEST_F(UserEditorTest, NumbersWithinWhatTheFieldHolds) {
  const NumberCase cases[] = {
      {"Security above 65535 is refused and edited again", kSecurity, keysOf("70000\t\b\b\b\b\b65535\t"), 691, 2, 65535},
      {"negative Security is refused", kSecurity, keysOf("-5\t\b\b7\t"), 691, 2, 7},
      {"empty Security is 0", kSecurity, keysOf("\t"), 691, 2, 0},
      {"a lone minus is 0", kGroupField, keysOf("-\t"), kGroup, 2, 0},
      {"letters are not taken", kSecurity, keysOf("1a2b\t"), 691, 2, 12},
      {"a minus only at the start", kCredit, keysOf("12-3\t"), 681, 4, 123},
      {"negative Credit", kCredit, keysOf("-999999\t"), 681, 4, -999999},
      {"Credit at most seven digits", kCredit, keysOf("123456789\t"), 681, 4, 1234567},
      {"Time Used above 32767 is refused", kTimeUsed, keysOf("40000\t\b\b\b\b\b-100\t"), 721, -2, -100},
      {"8-bit field above 255 is refused", kLastPwdChangeField, keysOf("256\t\b5\t"), kLastPwdChange, 1, 255},
      {"Language 999 is refused", kLanguage, keysOf("999\t\b\b\b3\t"), 1156, 1, 3},
      {"Messages posted above 65535 is refused", kMsgsPosted, keysOf("100000\t\b\b\b\b\b\b65535\t"), 689, 2, 65535},
      {"Uploads at the maximum", kUploads, keysOf("9999999\t"), 701, 4, 9999999},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeRecordFile(record);
    goTo(c.field);
    script.press(S::end()).times(12, S::backspace());
    for (S::Key k : c.keys) script.press(k);
    saveWith('Y');
    run();
    const SessionRecord saved = recordFile();
    int64_t value = 0;
    switch (c.bytes) {
      case 1: value = saved.raw[c.offset]; break;
      case 2: value = records::getU16(saved.raw, c.offset); break;
      case -2: value = static_cast<int16_t>(records::getU16(saved.raw, c.offset)); break;
      case 4: value = records::getI32(saved.raw, c.offset); break;
    }
    EXPECT_EQ(value, c.stored);
    // The field after it was not touched by keys meant for this one.
    const std::string bytes = recordFileBytes();
    for (size_t i = 0; i < kRecordSize; ++i) {
      if (i < c.offset || i >= c.offset + static_cast<size_t>(std::abs(c.bytes))) {
        ASSERT_EQ(static_cast<uint8_t>(bytes[i]), record.raw[i]) << "byte " << i;
      }
    }
  }
}

// A value the entry could not take (a record written elsewhere) stays as it is unless it is
// edited, and is shown marked rather than cut into another number.
TEST_F(UserEditorTest, AnUneditedValueTooLargeForTheEntryIsKept) {
  record.setUploads(123456789);
  writeRecordFile(record);
  ScreenCopy s;
  script.look([&] { s = ScreenCopy::now(); });
  goTo(kUploads + 1);
  saveWith('Y');
  run();
  EXPECT_EQ(recordFile().uploads(), 123456789);
  EXPECT_EQ(s.row(3, 72, 79), "********");
  EXPECT_EQ(s.utf8Row(3, 80, 80), "│");
}

TEST_F(UserEditorTest, TimeAndDateSeparatorsComeWithTheDigits) {
  writeRecordFile(record);
  goTo(kLastTime);
  script.times(5, S::backspace()).press({S::home(), S::left()}).type("1234").press(S::tab());
  script.times(8, S::backspace()).type("010296").press(S::tab());
  script.times(8, S::backspace()).type("12").press(S::ch('-')).type("3").press(S::tab());
  saveWith('Y');
  run();
  const SessionRecord saved = recordFile();
  EXPECT_EQ(saved.lastTimeOn(), "12:34");
  EXPECT_EQ(saved.lastDateOn(), "01-02-96");
  EXPECT_EQ(saved.firstDate(), "12-3");
}

TEST_F(UserEditorTest, FlagSetsAreEditedInOverwriteMode) {
  writeRecordFile(record);
  goTo(kCFlags);  // XXXXXXXX
  script.press({S::backspace(), S::left(), S::del(), S::home(), S::ch('-'), S::right(), S::ch('x'), S::ch('q'), S::tab()});
  script.press({S::home(), S::ch('X'), S::ch('x'), S::ch('-'), S::end(), S::ch('X'), S::tab()});  // D: -------X
  saveWith('Y');
  run();
  const SessionRecord saved = recordFile();
  EXPECT_EQ(FlagPicture(saved.flags(2)), "-XXXXX--");
  EXPECT_EQ(FlagPicture(saved.flags(3)), "XX-----X");
  EXPECT_EQ(saved.flags(0), 0x05);
}

TEST_F(UserEditorTest, SexAndDateFormatStepThroughTheirValues) {
  struct Case {
    int field;
    std::vector<S::Key> keys;
    size_t offset;
    uint8_t stored;
  };
  const Case cases[] = {
      {kSexField, {S::ch(' ')}, kSex, 0},  // 2 + 1 is above 2
      {kSexField, {S::ch('m')}, kSex, 1},
      {kSexField, {S::ch('U'), S::ch('F')}, kSex, 2},
      {kSexField, {S::ch(' '), S::ch(' ')}, kSex, 1},
      {kSexField, {S::ch('x'), S::f(2)}, kSex, 2},
      {kDateFormatField, {S::ch(' '), S::ch(' ')}, kDateFormat, 3},
      {kDateFormatField, {S::ch(' '), S::ch(' '), S::ch(' ')}, kDateFormat, 0},
      {kDateFormatField, {S::ch('m')}, kDateFormat, 1},
  };
  for (const Case& c : cases) {
    writeRecordFile(record);
    goTo(c.field);
    for (S::Key k : c.keys) script.press(k);
    script.press(S::tab());
    saveWith('Y');
    run();
    EXPECT_EQ(recordFile().raw[c.offset], c.stored) << c.field;
  }
}

TEST_F(UserEditorTest, SexTextAndDateFormatShownAfterEveryKey) {
  writeRecordFile(record);
  ScreenCopy afterSpace, afterM;
  goTo(kSexField);
  script.press(S::ch(' ')).look([&] { afterSpace = ScreenCopy::now(); }).press(S::ch('m')).look([&] {
    afterM = ScreenCopy::now();
  });
  saveWith('N');
  run();
  EXPECT_EQ(afterSpace.row(16, 13, 19), "Unknown");
  EXPECT_EQ(afterM.row(16, 13, 19), "Male   ");
}

TEST_F(UserEditorTest, FlagsPanel) {
  writeRecordFile(record);
  ScreenCopy panel;
  goTo(kFlagsPanel);
  script.press(S::ch('x')).press(S::enter()).look([&] { panel = ScreenCopy::now(); });
  // Item 1 on, item 2 off; Up (its second byte is "H") back to 2, on; "P" down to 3; Up at the
  // top wraps to 17; Shift-F6 (second byte "Y") is no answer.
  script.press({S::ch('Y'), S::ch('n'), S::up(), S::ch('y'), S::ch('P'), S::ch('H'), S::ch('H'), S::ch('H'), S::ch('H')});
  script.press({S::ext(0x59), S::ch('N'), S::down(), S::down(), S::ch('h'), S::ch('N'), S::esc(), S::tab()});
  saveWith('Y');
  run();

  EXPECT_EQ(panel.utf8Row(2, 50, 75), "╒" + rep("═", 24) + "╕");
  EXPECT_EQ(panel.utf8Row(20, 50, 75), "╘" + rep("═", 24) + "╛");
  const char* labels[17] = {
      "            Deleted :", "       Clear screen :", "        More prompt :", "               ANSI :",
      "            No-kill :", "      Xfer priority :", " Full screen editor :", "         Quiet mode :",
      "           Hot-keys :", "             Avatar :", " Full screen viewer :", "             Hidden :",
      "      Page priority :", "    No new echomail :", "              Guest :", "          Post bill :",
      " Selected mail only :",
  };
  // attributes1 0Ah, attributes2 01h, selected mail only 1
  const char* values = "NYNYNNNNYNNNNNNNY";
  for (int item = 1; item <= 17; ++item) {
    EXPECT_EQ(panel.utf8Row(item + 2, 50, 50), "│");
    EXPECT_EQ(panel.utf8Row(item + 2, 75, 75), "│");
    EXPECT_EQ(panel.row(item + 2, 51, 71), labels[item - 1]);
    EXPECT_EQ(panel.row(item + 2, 73, 73), std::string(1, values[item - 1])) << item;
    EXPECT_EQ(panel.attribute(51, item + 2), 0x1F);
  }
  EXPECT_EQ(panel.attribute(50, 2), 0x19);

  const SessionRecord saved = recordFile();
  EXPECT_EQ(saved.raw[kAttributes1], 0x0B);  // item 1 set, item 2 set again, item 4 kept
  EXPECT_EQ(saved.userAttributes2(), 0x01);
  EXPECT_EQ(saved.raw[kSelectedMailOnly], 0);
}

TEST_F(UserEditorTest, ProtocolTakesAnyKeyEnterIncluded) {
  struct Case {
    std::vector<S::Key> keys;
    uint8_t stored;
  };
  const Case cases[] = {
      {{S::enter()}, 13},
      {{S::ch('x')}, 'x'},
      {{S::f(1), S::pgDn(), S::ch('k')}, 'k'},
      {{S::tab()}, 'Z'},
  };
  for (const Case& c : cases) {
    writeRecordFile(record);
    goTo(kProtocolField);
    for (S::Key k : c.keys) script.press(k);
    saveWith('Y');
    run();
    EXPECT_EQ(recordFile().raw[kProtocol], c.stored);
  }
}

// The password is never on the screen, whether or not its check value matches, and a new
// entry starts empty; a new one is stored in upper case with its CRC-32.
TEST_F(UserEditorTest, PasswordIsNeverShown) {
  for (bool matching : {true, false}) {
    SCOPED_TRACE(matching);
    SessionRecord r = record;
    if (!matching) records::setI32(r.raw, kPasswordCrc, 1234);
    writeRecordFile(r);
    bool everShown = false;
    script.atWait = [&] {
      for (int row = 1; row <= 25; ++row)
        if (ScreenCopy::now().row(row).find("SECRET") != std::string::npos) everShown = true;
    };
    ScreenCopy form, entry;
    script.look([&] { form = ScreenCopy::now(); });
    goTo(kPasswordField);
    script.press(S::ch('y')).look([&] { entry = ScreenCopy::now(); });
    script.type("new pw").press(S::enter());
    saveWith('Y');
    run();
    script.atWait = nullptr;
    EXPECT_FALSE(everShown);
    EXPECT_EQ(form.utf8Row(5, 13, 28), "■ YEAH RIGHT ■▒▒");
    EXPECT_EQ(entry.utf8Row(5, 13, 39), rep("▒", 16) + rep(" ", 11));
    const SessionRecord saved = recordFile();
    EXPECT_EQ(records::getText(saved.raw, kRecordSize, kPassword, 15), "NEW PW");
    EXPECT_EQ(static_cast<uint32_t>(records::getI32(saved.raw, kPasswordCrc)), passwordCrc("NEW PW"));
  }
}

TEST_F(UserEditorTest, PasswordPromptKeys) {
  struct Case {
    const char* name;
    std::vector<S::Key> keys;
    const char* password;
  };
  const Case cases[] = {
      {"an empty entry keeps the old one", {S::ch('Y'), S::enter()}, "SECRET"},
      {"N goes on", {S::ch('n'), S::shiftTab(), S::ch('x'), S::ch('N')}, "SECRET"},
      {"fifteen characters at most", {S::ch('y'), S::ch('a'), S::ch('b'), S::ch('c'), S::ch('d'), S::ch('e'), S::ch('f'),
                                      S::ch('g'), S::ch('h'), S::ch('i'), S::ch('j'), S::ch('k'), S::ch('l'), S::ch('m'),
                                      S::ch('n'), S::ch('o'), S::ch('p'), S::ch('q'), S::tab()}, "ABCDEFGHIJKLMNO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeRecordFile(record);
    goTo(kPasswordField);
    for (S::Key k : c.keys) script.press(k);
    saveWith('Y');
    run();
    const SessionRecord saved = recordFile();
    EXPECT_EQ(records::getText(saved.raw, kRecordSize, kPassword, 15), c.password);
    EXPECT_EQ(static_cast<uint32_t>(records::getI32(saved.raw, kPasswordCrc)), passwordCrc(c.password));
  }
}

// A record file that is missing or short leaves the caller's record in memory to edit; one that
// cannot be written says so in the save box, and the sysop may give up.
TEST_F(UserEditorTest, ShortMissingOrUnwritableRecordFile) {
  exitInfo = record;
  exitInfo.setUserName("FROM MEMORY");
  loadRecordsInMemory();

  std::ofstream("EXITINFO.BBS", std::ios::binary).write(reinterpret_cast<const char*>(record.raw), 100);
  script.type("!");
  saveWith('Y');
  run();
  EXPECT_EQ(recordFile().userName(), "FROM MEMORY!");

  fs::remove("EXITINFO.BBS");
  script.type("?");
  saveWith('Y');
  run();
  EXPECT_EQ(recordFile().userName(), "FROM MEMORY?");

  fs::remove("EXITINFO.BBS");
  fs::create_directory("EXITINFO.BBS");
  ScreenCopy failed;
  script.press({S::esc(), S::ch('Y')}).look([&] { failed = ScreenCopy::now(); }).press(S::ch('N'));
  run();
  EXPECT_EQ(failed.row(10, 33, 45), "WRITE FAILED!");
  EXPECT_TRUE(fs::is_directory("EXITINFO.BBS"));
}

// Values from a damaged record stay inside their places: nothing runs over a label, the frame
// or into the next row.
TEST_F(UserEditorTest, GarbledRecordNeverSpillsOverTheForm) {
  SessionRecord r = record;
  text(r, kComment, 80, rep("C", 80));
  r.raw[241] = 255;  // a name length far beyond its field
  for (size_t off : {701u, 705u, 709u, 713u, 717u, 693u, 697u}) records::setI32(r.raw, off, -2147483647 - 1);
  r.raw[kSex] = 200;
  r.raw[kDateFormat] = 9;
  writeRecordFile(r);
  ScreenCopy s;
  script.look([&] { s = ScreenCopy::now(); });
  goTo(kComnt);
  script.press(S::end()).look([&] {
    EXPECT_LE(platform::textScreen().cursorColumn, 80);
  });
  saveWith('N');
  run();
  for (int row = 2; row <= 24; ++row) {
    EXPECT_EQ(s.utf8Row(row, 80, 80), "│") << row;
    EXPECT_EQ(s.utf8Row(row, 1, 1), "│") << row;
  }
  EXPECT_EQ(s.row(22, 11, 79), rep("C", 69));
  EXPECT_EQ(s.row(23, 2, 79), rep(" ", 78));
  EXPECT_EQ(s.row(2, 13, 23), "ANNA CALLER");
  EXPECT_EQ(s.row(2, 64, 70), "Flags :");
  for (int row : {3, 4, 5, 6, 7, 9, 10}) EXPECT_EQ(s.row(row, 72, 79), "********") << row;
  EXPECT_EQ(s.row(16, 13, 19), "Unknown");
  EXPECT_EQ(s.row(15, 44, 51), "  -  -  ");
}

// Keys held down fill the keyboard buffer at once: the name takes its 35 characters and no more,
// and nothing spills into the next field.
TEST_F(UserEditorTest, HeldDownKeysFillAFieldToItsWidth) {
  writeRecordFile(record);
  script.press(S::end()).times(11, S::backspace());
  for (int i = 0; i < 3; ++i) script.burst(std::vector<S::Key>(16, S::ch('a')));
  script.burst(std::vector<S::Key>(4, S::tab()));
  saveWith('Y');
  run();
  const SessionRecord saved = recordFile();
  EXPECT_EQ(saved.userName(), rep("a", 35));
  EXPECT_EQ(saved.handle(), "Annie");
  EXPECT_EQ(saved.security(), 100);
}

}  // namespace
