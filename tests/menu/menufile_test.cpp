/*
 * Loads a binary menu file into the shared `menu` state and checks each part of the result: header
 * colours, redirect records, the settings record, access checks, the type-0 words,
 * automatic-hotkey screens, language directories and malformed files. The MenuFile fixture builds
 * fixed-size MenuRecord byte blocks, writes them to MAIN.MNU in workDir, opens the file through
 * the platform DOS layer and runs loadMenu inside exitCodeOf, so a run-time error becomes an exit
 * code instead of ending the test. The state is shared globals (exitInfo, config, session, host,
 * menu, handOverName, returnRecord). SetUp resets only some of it, so a later load in the same
 * test sees whatever an earlier one left behind. loadRecordsInMemory must run before loadMenu,
 * callerMayUse or resolveMenuDirectories, because those read host.exitInfo.
 */
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "menu/menu.h"
#include "tools/fixture/fixture.h"
#include "support/menufiles_support.h"
#include "toolbox/toolbox.h"

namespace {

// Copies all kSize raw bytes into a string, so EXPECT_EQ compares every byte, including bytes no
// accessor reads.
std::string bytesOf(const MenuRecord& r) { return std::string(reinterpret_cast<const char*>(r.raw), MenuRecord::kSize); }

// Header: highlight attribute in byte 0, highlight background in byte 1, normal colours at 412/413.
MenuRecord headerRecord(uint8_t highlightAttribute = 0x1E, uint8_t highlightBackground = 1,
                        uint8_t foreground = 7, uint8_t background = 0, const char* text = "") {
  MenuRecord r;
  // setType writes byte 0, which in a header holds the highlight attribute rather than a record
  // type.
  r.setType(highlightAttribute);
  r.raw[1] = highlightBackground;
  r.setForeground(foreground);
  r.setBackground(background);
  // The header text controls flashing. In the table below only exactly "N" turns it off; "", "n"
  // and "NO" leave it on.
  r.setDisplayText(text);
  return r;
}

// A type 1 record names nodes by bit and a menu by data. It is a redirect only for the nodes whose
// bits are set.
MenuRecord redirectRecord(std::initializer_list<int> nodes, const char* target) {
  MenuRecord r;
  r.setType(1);
  for (int n : nodes) r.setNodeBit(n, true);
  r.setData(target);
  r.raw[100] = 0xAB;  // a byte the shell does not read, carried into the return record
  return r;
}

// The data holds the screen name, which is loaded with ".ans" appended. The display text names the
// random-line file; with the default ";" (or "") there is no random line.
MenuRecord settingsRecord(const char* screen = "MAINSCR", const char* randomFile = ";") {
  MenuRecord r;
  r.setType(0);
  r.setData(screen);
  r.setDisplayText(randomFile);
  return r;
}

// Row 1, column 1 and width 20 put the item on screen. The loader keeps these values as written,
// so tests change them only where the position matters.
MenuRecord itemRecord(uint8_t type, const char* text, const char* hotkey, const char* data = "") {
  MenuRecord r;
  r.setType(type);
  r.setDisplayText(text);
  r.setHotkey(hotkey);
  r.setData(data);
  r.setRow(1);
  r.setColumn(1);
  r.setWidth(20);
  return r;
}

// A type 0 record with an empty hotkey. After the settings record, the loader reads its data for
// the words /LOGOn, /PROMPT and /USERDOES, and it needs non-empty text for them to count.
MenuRecord wordRecord(const char* data, const char* text) { return itemRecord(0, text, "", data); }

class MenuFile : public MenuFilesStage {
 protected:
  void SetUp() override {
    MenuFilesStage::SetUp();
    // Security 100 lets records with the default minimum of 0 pass. Tests raise a record's minimum
    // above 100 to deny it.
    exitInfo.setSecurity(100);
    exitInfo.setMenuStackPointer(1);
    // Stack entry 1 names the menu being loaded. That name is what the return record's data is set
    // to.
    exitInfo.setMenuStack(1, "MAIN");
    config.setLogFileName((workDir + "/ra.log").c_str());
    // Truncating the log means logText holds only this test's lines.
    std::ofstream(workDir + "/ra.log");
    // Node 3 is the node the redirect tests aim their bits at.
    session.nodeNumber = 3;
    // These two are reset here because a load that matches no redirect leaves them unchanged.
    handOverName = Str();
    returnRecord = MenuRecord();
  }

  // Header, record 1 and the settings record, then the records given.
  static std::vector<MenuRecord> menuOf(std::vector<MenuRecord> rest) {
    // Record 1 is an empty record, since the loader ignores whatever it holds.
    std::vector<MenuRecord> records = {headerRecord(), MenuRecord(), settingsRecord()};
    records.insert(records.end(), rest.begin(), rest.end());
    return records;
  }

  // The tail is written raw after the records, so a test can add bytes that are not a whole
  // record. Truncation replaces the file left by an earlier load.
  void writeFile(const std::vector<MenuRecord>& records, const std::string& tail = "", const char* name = "MAIN.MNU") {
    std::ofstream out(workDir + "/" + name, std::ios::binary | std::ios::trunc);
    for (const MenuRecord& r : records) out.write(reinterpret_cast<const char*>(r.raw), MenuRecord::kSize);
    out << tail;
  }

  // Loads the file as the main loop does; the exit code of a run-time error, or -1.
  int load(const char* name = "MAIN.MNU") {
    // Host records are loaded once; loadMenu and the access check depend on them.
    if (!host.hostFilesLoaded) loadRecordsInMemory();
    platform::DosFile file;
    EXPECT_EQ(platform::dosOpen(name, platform::OpenMode::Read, file), platform::kDosOk);
    // Returns -1 when loadMenu returns normally, or the code of the run-time error it raised.
    int code = exitCodeOf([&] { loadMenu(file); });
    // The file is closed on both outcomes, so the next load in the same test can rewrite it.
    platform::dosClose(file);
    return code;
  }

  int loadRecords(const std::vector<MenuRecord>& records, const std::string& tail = "") {
    writeFile(records, tail);
    return load();
  }

  std::string logText() { return fileText(workDir + "/ra.log"); }

  // Items are numbered from 1 up to itemCount.
  std::vector<std::string> itemTexts() {
    std::vector<std::string> texts;
    for (int i = 1; i <= menu.itemCount; ++i) texts.push_back(menu.item(i).displayText().str());
    return texts;
  }
};

TEST_F(MenuFile, HeaderGivesColoursFlashingAndAVerbatimCopy) {
  struct Case {
    uint8_t attribute, highlightBackground;
    const char* text;
    uint8_t highlightForeground;
    bool flashing;
  };
  // The highlight foreground is the low nibble of the attribute in the first two cases (0x1E gives
  // 14, 0x4F gives 15). The last two cases pin what the loader gives for other attributes.
  const Case cases[] = {
      {0x1E, 1, "", 14, true}, {0x4F, 4, "N", 15, false}, {0x05, 2, "n", 0xE5, true}, {0x70, 7, "NO", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MenuRecord header = headerRecord(c.attribute, c.highlightBackground, 11, 3, c.text);
    // Bytes 200 and 463 are not interpreted, so finding them in menu.header shows the header is
    // kept verbatim.
    header.raw[200] = 0x5A;
    header.raw[463] = 0xC3;
    ASSERT_EQ(loadRecords({header, MenuRecord(), settingsRecord(), itemRecord(3, "Files", "F")}), -1);
    EXPECT_EQ(menu.normalForeground, 11);
    EXPECT_EQ(menu.normalBackground, 3);
    EXPECT_EQ(menu.highlightBackground, c.highlightBackground);
    EXPECT_EQ(menu.highlightForeground, c.highlightForeground);
    EXPECT_EQ(menu.flashingEnabled, c.flashing);
    EXPECT_EQ(bytesOf(menu.header), bytesOf(header));
  }
}

TEST_F(MenuFile, RecordOneIsIgnoredAndTheSettingsRecordIsNeverAnItem) {
  // A valid item with a hotkey, placed in record 1, still must not become an item.
  MenuRecord one = itemRecord(3, "Not an item", "X");
  ASSERT_EQ(loadRecords({headerRecord(), one, settingsRecord("WELCOME"), itemRecord(3, "Files", "F")}), -1);
  EXPECT_EQ(itemTexts(), std::vector<std::string>{"Files"});
  ASSERT_EQ(menu.screenCount, 1);
  EXPECT_EQ(menu.screens[0], "WELCOME.ans");
}

TEST_F(MenuFile, RedirectRecordsNamingThisNodeSetTheHandOverAndReturnRecord) {
  // Node 3 matches `first` and `last` but not `other`, whose bits name only 4 and 9.
  MenuRecord first = redirectRecord({3}, "FIRST");
  MenuRecord other = redirectRecord({4, 9}, "OTHER");
  MenuRecord last = redirectRecord({0, 3}, "NODE3");
  ASSERT_EQ(loadRecords({headerRecord(), MenuRecord(), first, other, last, settingsRecord("SCR"),
                         itemRecord(3, "Files", "F")}),
            -1);
  EXPECT_EQ(handOverName, "NODE3");  // the later of two matching records wins
  // The return record is the matching redirect byte for byte, except that its data becomes the
  // current menu from the stack.
  MenuRecord expected = last;
  expected.setData("MAIN");  // the menu being loaded
  EXPECT_EQ(bytesOf(returnRecord), bytesOf(expected));
  EXPECT_EQ(menu.screens[0], "SCR.ans");  // redirect records are not the settings record
  EXPECT_EQ(menu.itemCount, 1);
}

TEST_F(MenuFile, NodeBitsAreBitNMod8OfByteNDiv8) {
  struct Case {
    int node;
    size_t byte;
    uint8_t bit;
  };
  for (Case c : {Case{0, 0, 0x01}, Case{9, 1, 0x02}, Case{255, 31, 0x80}}) {
    MenuRecord r;
    // The bit for node n is at byte 39 + n/8 with mask 1 << (n%8). Node 9 gives byte 40 mask 0x02;
    // node 255 gives byte 70 mask 0x80.
    r.raw[39 + c.byte] = c.bit;  // nodeBits
    EXPECT_TRUE(r.nodeBit(c.node)) << c.node;
    // The neighbouring node must read false, so the check is not just "any bit in the byte".
    EXPECT_FALSE(r.nodeBit(c.node + 1)) << c.node;
  }
  MenuRecord all;
  // With every byte 0xFF, each node from 0 to 255 reads true, so a false result for 256 or -1 can
  // only come from the range check.
  std::memset(all.raw, 0xFF, MenuRecord::kSize);
  EXPECT_FALSE(all.nodeBit(256));  // beyond the field: no node above 255 is ever named
  EXPECT_FALSE(all.nodeBit(-1));
}

TEST_F(MenuFile, HandOverNameAndReturnRecordSurviveALoadWithoutAMatch) {
  ASSERT_EQ(loadRecords({headerRecord(), MenuRecord(), redirectRecord({3}, "BYE3"), settingsRecord(),
                         itemRecord(3, "Files", "F")}),
            -1);
  std::string kept = bytesOf(returnRecord);
  // Changing the stack entry would alter the return record's data if the second load rewrote it.
  host.exitInfo->setMenuStack(1, "OTHER");
  // The redirect here names only node 5, so nothing matches node 3 and both earlier results must
  // stay.
  ASSERT_EQ(loadRecords({headerRecord(), MenuRecord(), redirectRecord({5}, "BYE5"), settingsRecord(),
                         itemRecord(3, "Files", "F")}),
            -1);
  EXPECT_EQ(handOverName, "BYE3");
  EXPECT_EQ(bytesOf(returnRecord), kept);
}

TEST_F(MenuFile, SettingsRecordGivesScreenRandomLineAndFlashSettings) {
  MenuRecord s = settingsRecord("WELCOME", "C:\\RA\\LINES.TXT");
  s.raw[412] = 0x1E;  // attribute: yellow on blue
  s.raw[413] = 1;
  s.setColumn(0x0105);  // single bytes: 5
  s.setRow(0x0217);     // 23
  s.setWidth(0x0340);   // 64
  // The flash and idle values are read alongside the random-line fields from the same settings
  // record.
  s.setFlashesPerLine(4);
  s.setIdleThreshold(250);
  s.setFlashDelay(20);
  // A display text other than "" or ";" turns the random line on and becomes its file name.
  ASSERT_EQ(loadRecords({headerRecord(), MenuRecord(), s, itemRecord(3, "Files", "F")}), -1);
  const RandomLine& line = menu.randomLine;
  EXPECT_TRUE(line.enabled);
  EXPECT_EQ(line.fileName, "C:\\RA\\LINES.TXT");
  EXPECT_EQ(line.foreground, 14);
  EXPECT_EQ(line.background, 1);
  EXPECT_EQ(line.column, 5);
  EXPECT_EQ(line.row, 23);
  EXPECT_EQ(line.width, 64);
  EXPECT_EQ(menu.flashesPerLine, 4);
  EXPECT_EQ(menu.idleThreshold, 250);
  EXPECT_EQ(menu.flashDelay, 20);
  EXPECT_EQ(menu.screens[0], "WELCOME.ans");
}

TEST_F(MenuFile, RandomLineOffAndIdleThresholdRaisedTo100) {
  struct Case {
    const char* randomFile;
    int32_t threshold, expected;
  };
  // Thresholds below 100 (0, 57, -5) come out as 100; 101 is kept. Both "" and ";" leave the
  // random line off.
  for (Case c : {Case{";", 0, 100}, Case{"", 57, 100}, Case{";", 100, 100}, Case{"", 101, 101},
                 Case{";", -5, 100}}) {
    SCOPED_TRACE(c.threshold);
    MenuRecord s = settingsRecord("S", c.randomFile);
    s.setIdleThreshold(c.threshold);
    s.setFlashesPerLine(9);
    ASSERT_EQ(loadRecords({headerRecord(), MenuRecord(), s, itemRecord(3, "Files", "F")}), -1);
    EXPECT_FALSE(menu.randomLine.enabled);
    EXPECT_EQ(menu.idleThreshold, c.expected);
    EXPECT_EQ(menu.flashesPerLine, 9);  // read whether or not a random line is set
  }
}

TEST_F(MenuFile, ScreenNameIsCutTo80Characters) {
  // 135 characters fill the data field.
  std::string longName(135, 'S');
  ASSERT_EQ(loadRecords({headerRecord(), MenuRecord(), settingsRecord(longName.c_str()), itemRecord(3, "F", "F")}), -1);
  // The cut to 80 leaves no room for the ".ans" suffix that shorter names get.
  EXPECT_EQ(menu.screens[0], std::string(80, 'S'));
}

// Four flag sets of 8 bits each. The caller must hold every required bit in every set; the
// security level must be at least minSecurity and, unless maxSecurity is 0, at most maxSecurity.
struct AccessCase {
  uint16_t security, minSecurity, maxSecurity;
  uint8_t callerFlags[4], required[4];
  bool allowed;
};

TEST_F(MenuFile, AccessTestTable) {
  const AccessCase cases[] = {
      {10, 10, 0, {}, {}, true},         // maxSecurity 0: no upper limit
      {65535, 10, 0, {}, {}, true},      //
      {9, 10, 0, {}, {}, false},         // below minSecurity
      {50, 10, 50, {}, {}, true},        //
      {51, 10, 50, {}, {}, false},       // above maxSecurity
      {40000, 100, 0, {}, {}, true},     // compared unsigned
      {100, 40000, 0, {}, {}, false},    //
      {100, 0, 0, {0x03, 0xFF, 0xFF, 0xFF}, {0x04, 0, 0, 0}, false},  // set A lacks bit 2
      {100, 0, 0, {0x07, 0, 0, 0}, {0x04, 0, 0, 0}, true},            //
      {100, 0, 0, {0xFF, 0xFF, 0x7F, 0xFF}, {0, 0, 0x80, 0}, false},  // set C lacks bit 7
      {100, 0, 0, {0, 0, 0, 0x81}, {0, 0, 0, 0x81}, true},            //
  };
  // callerMayUse reads host.exitInfo, so the host records must be loaded first.
  loadRecordsInMemory();
  for (const AccessCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.security << " in " << c.minSecurity << ".." << c.maxSecurity);
    // Each case sets the security and all four flag sets, so nothing carries over from the
    // previous case.
    host.exitInfo->setSecurity(c.security);
    MenuRecord r;
    r.setMinSecurity(c.minSecurity);
    r.setMaxSecurity(c.maxSecurity);
    for (int set = 0; set < 4; ++set) {
      host.exitInfo->setFlags(set, c.callerFlags[set]);
      r.setRequiredFlags(set, c.required[set]);
    }
    EXPECT_EQ(callerMayUse(r), c.allowed);
  }
}

TEST_F(MenuFile, DeniedItemDisappearsOrShowsTheNoAccessText) {
  // Minimum 200 is above the caller's 100. With the default foreground this denied record is
  // dropped.
  MenuRecord hidden = itemRecord(3, "Sysop only", "S");
  hidden.setMinSecurity(200);
  MenuRecord shown = itemRecord(3, "Sysop tools", "T");
  // The caller holds no flags, so requiring bit 2 of set A denies this one too. With foreground 7
  // it stays as an item showing the no-access text.
  shown.setRequiredFlags(0, 0x04);
  shown.setForeground(7);
  // An arbitrary byte elsewhere, to show the rest of the denied record is kept unchanged.
  shown.raw[450] = 0x99;
  ASSERT_EQ(loadRecords(menuOf({itemRecord(3, "Files", "F"), hidden, shown})), -1);
  EXPECT_EQ(itemTexts(), (std::vector<std::string>{"Files", noAccessText().str()}));
  MenuRecord expected = shown;
  expected.setDisplayText(noAccessText());
  EXPECT_EQ(bytesOf(menu.item(2)), bytesOf(expected));  // every other byte as in the file
  // The denied item keeps its own hotkey.
  EXPECT_EQ(menu.hotkey(2), 'T');
}

TEST_F(MenuFile, NoAccessTextIsTenCharacters) { EXPECT_EQ(noAccessText().length(), 10); }

TEST_F(MenuFile, LogoRecordFillsItsSlotAndIsNeverAnItem) {
  // 10:00:05 is 36005 seconds, the value expected in lastChange.
  clock.set(10, 0, 5);
  // The lowercase "/logo3" still selects slot 3.
  MenuRecord logo = wordRecord("/logo3", "C:\\RA\\LOGOS\\*.ANS");
  // Only the low 16 bits are used: 0x70005 gives 5, 0x10007 gives 7, 0x2000C gives 12.
  logo.setWidth(0x70005);    // interval: low 16 bits
  logo.setRow(0x10007);      // 7
  logo.setColumn(0x2000C);   // 12
  ASSERT_EQ(loadRecords(menuOf({itemRecord(3, "Files", "F"), logo})), -1);
  EXPECT_EQ(menu.itemCount, 1);
  for (int k = 0; k < Menu::kLogoSlots; ++k) EXPECT_EQ(menu.logoSlots[k].active, k == 3) << k;
  const LogoSlot& slot = menu.logoSlots[3];
  EXPECT_EQ(slot.interval, 5);
  EXPECT_EQ(slot.row, 7);
  EXPECT_EQ(slot.column, 12);
  EXPECT_EQ(slot.fileMask, "C:\\RA\\LOGOS\\*.ANS");
  EXPECT_FALSE(slot.drawn);
  EXPECT_EQ(slot.lastPick, 0);
  EXPECT_EQ(slot.lastChange, 36005);
}

TEST_F(MenuFile, DeniedLogoRecordSetsUpNoLogo) {
  MenuRecord logo = wordRecord("/LOGO2", "C:\\LOGOS\\*.ANS");
  logo.setMinSecurity(500);
  // The minimum of 500 denies the record, so slot 2 is never filled.
  ASSERT_EQ(loadRecords(menuOf({logo, itemRecord(3, "Files", "F")})), -1);
  EXPECT_FALSE(menu.logoSlots[2].active);
}

TEST_F(MenuFile, PromptRecordReadsRowAndColumnTheOtherWayRound) {
  // The text is split at the space into a directory and a file mask. The lowercase word still
  // matches.
  MenuRecord prompt = wordRecord("/prompt", "C:\\RA\\PROMPTS\\ *.PRM");
  prompt.setColumn(5);  // byte 31: the prompt's row
  prompt.setRow(20);    // byte 35: its column
  ASSERT_EQ(loadRecords(menuOf({prompt, itemRecord(3, "Files", "F")})), -1);
  EXPECT_TRUE(menu.prompt.enabled);
  EXPECT_EQ(menu.prompt.row, 5);
  EXPECT_EQ(menu.prompt.column, 20);
  EXPECT_EQ(menu.prompt.directory, "C:\\RA\\PROMPTS\\");
  EXPECT_EQ(menu.prompt.fileMask, "*.PRM");
  EXPECT_EQ(itemTexts(), std::vector<std::string>{"Files"});
}

TEST_F(MenuFile, UserdoesTextIsTheDataFromItsEleventhCharacter) {
  // "/userdoes " is ten characters long, so the text begins at the eleventh.
  ASSERT_EQ(loadRecords(menuOf({wordRecord("/userdoes Reading the news", "x"), itemRecord(3, "Files", "F")})), -1);
  EXPECT_EQ(menu.userdoesText, "Reading the news");
  EXPECT_EQ(menu.itemCount, 1);
}

TEST_F(MenuFile, SpecialWordsNeedAType0RecordWithText) {
  // Only the first record is a type 0 word, and its text is empty. The type 3 record with data
  // "/LOGO1" stays an ordinary item, and "/PROMPTS" is not the word "/PROMPT".
  ASSERT_EQ(loadRecords(menuOf({wordRecord("/PROMPT", ""), itemRecord(3, "Logo?", "L", "/LOGO1"),
                                wordRecord("/PROMPTS", "x")})),
            -1);
  EXPECT_FALSE(menu.prompt.enabled);  // empty text; "/PROMPTS" is not "/PROMPT"
  EXPECT_FALSE(menu.logoSlots[1].active);
  EXPECT_EQ(itemTexts(), std::vector<std::string>{"Logo?"});
}

TEST_F(MenuFile, AFreshLoadClearsLogosPromptAndUserdoes) {
  ASSERT_EQ(loadRecords(menuOf({wordRecord("/LOGO4", "*.ANS"), wordRecord("/PROMPT", "D M"),
                                wordRecord("/USERDOES Busy", "x"), itemRecord(3, "Files", "F")})),
            -1);
  ASSERT_TRUE(menu.logoSlots[4].active && menu.prompt.enabled && !menu.userdoesText.empty());
  // The second file has no words, so anything still set would have come from the first load.
  ASSERT_EQ(loadRecords(menuOf({itemRecord(3, "Files", "F")})), -1);
  EXPECT_FALSE(menu.logoSlots[4].active);
  EXPECT_FALSE(menu.prompt.enabled);
  EXPECT_TRUE(menu.userdoesText.empty());
}

TEST_F(MenuFile, AutomaticHotkeyScreensAndItems) {
  // Hotkey byte 1 marks an automatic hotkey.
  MenuRecord deniedScreen = itemRecord(5, "Secret", "\x01", "SECRET");
  deniedScreen.setMinSecurity(1000);
  deniedScreen.setForeground(7);
  // Types 5 and 40 with hotkey 1 become extra screens. The type 5 record with hotkey "D" and the
  // type 3 record with hotkey 1 stay items.
  ASSERT_EQ(loadRecords(menuOf({itemRecord(5, "Bulletin", "\x01", "BULL"), itemRecord(5, "Door list", "D", "DOORS"),
                                itemRecord(40, "Art", "\x01", "ART"), itemRecord(3, "Auto", "\x01", "X"),
                                deniedScreen, itemRecord(5, "Last", "\x01", "LAST")})),
            -1);
  ASSERT_EQ(menu.screenCount, 4);
  EXPECT_EQ(menu.screens[1], "BULL.ans");
  EXPECT_EQ(menu.screens[2], "ART.ans");
  EXPECT_EQ(menu.screens[3], "LAST.ans");  // also as the last record of the file
  // A denied screen shows the no-access text as an item rather than being shown.
  EXPECT_EQ(itemTexts(), (std::vector<std::string>{"Door list", "Auto", noAccessText().str()}));
  // Automatic-hotkey items get kNoHotkey. The denied screen, kept as an item, gets it too.
  EXPECT_EQ(menu.hotkey(1), 'D');
  EXPECT_EQ(menu.hotkey(2), Menu::kNoHotkey);
  EXPECT_EQ(menu.hotkey(3), Menu::kNoHotkey);
}

TEST_F(MenuFile, HotkeyIsTheFirstCharacterAsWritten) {
  MenuRecord emptyKey = itemRecord(3, "Raw", "");
  emptyKey.raw[Menu::kHotkeyCharacter] = 'Z';  // read as a byte, whatever the length says
  // Case is kept ('a' stays lowercase), and only the first of "QX" counts.
  ASSERT_EQ(loadRecords(menuOf({itemRecord(3, "Lower", "a"), itemRecord(3, "Long", "QX"), emptyKey})), -1);
  EXPECT_EQ(menu.hotkey(1), 'a');
  EXPECT_EQ(menu.hotkey(2), 'Q');
  EXPECT_EQ(menu.hotkey(3), 'Z');
}

TEST_F(MenuFile, LanguageDirectoriesAndTheirFallbacks) {
  config.setMenuPath("C:\\CFG\\MENUS");
  config.setTextPath("C:\\CFG\\TEXT");
  // Builds LANGUAGE.RA, with language n being record n. `cut` drops bytes from the end so the last
  // record is incomplete.
  auto writeLanguages = [&](const std::string& path, std::vector<std::pair<const char*, const char*>> dirs,
                            size_t cut = 0) {
    std::string bytes;
    for (auto [menus, texts] : dirs) {
      LanguageRecord r;
      r.setMenuDirectory(menus);
      r.setTextDirectory(texts);
      bytes.append(reinterpret_cast<const char*>(r.raw), LanguageRecord::kSize);
    }
    bytes.resize(bytes.size() - cut);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  struct Case {
    uint8_t language;
    size_t cut;
    const char* menus;
    const char* texts;
  };
  const Case cases[] = {
      {2, 0, "C:\\L2\\MENUS", "C:\\L2\\TEXT"},
      {1, 0, "C:\\CFG\\MENUS", "C:\\L1\\TEXT"},   // empty menu directory: CONFIG.RA's
      {3, 0, "C:\\CFG\\MENUS", "C:\\CFG\\TEXT"},  // file too short for the language
      {2, 1, "C:\\CFG\\MENUS", "C:\\CFG\\TEXT"},  // last record cut short
      {0, 0, "C:\\CFG\\MENUS", "C:\\CFG\\TEXT"},  // no language 0
  };
  loadRecordsInMemory();
  // With RA unset, only the current directory is searched for LANGUAGE.RA.
  unsetenv("RA");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "language " << int(c.language) << " cut " << c.cut);
    writeLanguages(workDir + "/LANGUAGE.RA", {{"", "C:\\L1\\TEXT"}, {"C:\\L2\\MENUS", "C:\\L2\\TEXT"}}, c.cut);
    host.exitInfo->setLanguage(c.language);
    // An empty directory in the language record, or no complete record for the language, falls
    // back to the CONFIG.RA path on its own.
    resolveMenuDirectories();
    EXPECT_EQ(menu.menuDirectory, c.menus);
    EXPECT_EQ(menu.textDirectory, c.texts);
  }

  // Not in the current directory: the host's directory from RA.
  std::remove((workDir + "/LANGUAGE.RA").c_str());
  std::string raDir = workDir + "/ra";
  std::filesystem::create_directory(raDir);
  writeLanguages(raDir + "/LANGUAGE.RA", {{"C:\\RA1\\MENUS", ""}});
  // The RA directory is given with its trailing backslash.
  setenv("RA", (raDir + "\\").c_str(), 1);
  host.exitInfo->setLanguage(1);
  resolveMenuDirectories();
  unsetenv("RA");
  EXPECT_EQ(menu.menuDirectory, "C:\\RA1\\MENUS");
  // The record's empty text directory falls back to the configured text path.
  EXPECT_EQ(menu.textDirectory, "C:\\CFG\\TEXT");
}

TEST_F(MenuFile, MenuFilePathCollapsesDoubledBackslashes) {
  // The directory may or may not end in a backslash; either way one separator and ".mnu" follow.
  for (const char* directory : {"C:\\RA\\MENUS\\", "C:\\RA\\MENUS"}) {
    menu.menuDirectory = directory;
    EXPECT_EQ(menuFilePath("MAIN"), "C:\\RA\\MENUS\\MAIN.mnu");
  }
}

// A board written by the fixture writer: every record kind as the writer lays it out.
TEST_F(MenuFile, AFixtureBoardMenuLoads) {
  fixture::writeBoard(fixture::json::parse(R"({
    "config": {"menuPath": "${BOARD}\\cfgmenus", "textPath": "${BOARD}\\text"},
    "languages": [{"menuDirectory": "${BOARD}\\menus\\", "textDirectory": ""}],
    "menuDirectory": "menus",
    "menus": {"MAIN": {
      "header": {"normalForeground": 7, "normalBackground": 1, "highlightForeground": 15,
                 "highlightBackground": 4, "flashing": false},
      "redirects": [{"nodes": [3, 4], "target": "BYE3"}, {"nodes": [5], "target": "BYE5"}],
      "settings": {"screen": "MAINSCR", "idleThreshold": 300, "flashDelay": 15, "flashesPerLine": 2,
                   "randomLine": {"file": "LINES.TXT", "foreground": 14, "background": 1,
                                  "column": 3, "row": 22, "width": 70}},
      "items": [
        {"type": 3, "displayText": "Files", "hotkey": "F", "data": "FILES", "row": 3, "column": 5, "width": 20},
        {"type": 2, "displayText": "Sysop", "hotkey": "S", "minSecurity": 500, "showNoAccess": true},
        {"type": 2, "displayText": "Hidden", "hotkey": "H", "requiredFlags": ["--X-----", 0, 0, 0]},
        {"kind": "logo", "slot": 2, "mask": "LOGOS\\*.ANS", "interval": 9, "row": 1, "column": 60},
        {"kind": "prompt", "row": 24, "column": 2, "directory": "PROMPTS\\", "mask": "*.PRM"},
        {"kind": "userdoes", "text": "Looking around"},
        {"kind": "screen", "name": "NEWS"},
        {"type": 7, "displayText": "Door", "automaticHotkey": 1, "data": "DOOR.BAT"}
      ]}}
  })"),
                      workDir);
  // The CONFIG.RA written by the fixture replaces the in-memory config, so the loader sees the
  // paths it wrote.
  std::string configBytes = fileText(workDir + "/CONFIG.RA");
  ASSERT_EQ(configBytes.size(), ConfigRecord::kSize);
  std::memcpy(config.raw, configBytes.data(), ConfigRecord::kSize);
  // Language 1's record names a menu directory but no text directory.
  exitInfo.setLanguage(1);
  loadRecordsInMemory();
  resolveMenuDirectories();
  EXPECT_EQ(menu.textDirectory.str(), workDir + "\\text");  // the language names none
  platform::DosFile file;
  ASSERT_EQ(platform::dosOpen(menuFilePath("MAIN").view(), platform::OpenMode::Read, file), platform::kDosOk);
  ASSERT_EQ(exitCodeOf([&] { loadMenu(file); }), -1);
  platform::dosClose(file);

  EXPECT_EQ(menu.normalForeground, 7);
  EXPECT_EQ(menu.normalBackground, 1);
  EXPECT_EQ(menu.highlightForeground, 15);
  EXPECT_EQ(menu.highlightBackground, 4);
  EXPECT_FALSE(menu.flashingEnabled);
  // Node 3 appears only in the first redirect, so BYE5 is never chosen.
  EXPECT_EQ(handOverName, "BYE3");
  EXPECT_EQ(returnRecord.data(), "MAIN");
  EXPECT_EQ(menu.idleThreshold, 300);
  EXPECT_EQ(menu.flashDelay, 15);
  EXPECT_EQ(menu.flashesPerLine, 2);
  EXPECT_TRUE(menu.randomLine.enabled);
  EXPECT_EQ(menu.randomLine.fileName, "LINES.TXT");
  EXPECT_EQ(menu.randomLine.foreground, 14);
  EXPECT_EQ(menu.randomLine.background, 1);
  EXPECT_EQ(menu.randomLine.column, 3);
  EXPECT_EQ(menu.randomLine.row, 22);
  EXPECT_EQ(menu.randomLine.width, 70);
  ASSERT_EQ(menu.screenCount, 2);
  EXPECT_EQ(menu.screens[0], "MAINSCR.ans");
  EXPECT_EQ(menu.screens[1], "NEWS.ans");
  // "Hidden" lacks a required flag and is dropped. "Sysop" is denied but shown as the no-access
  // text.
  EXPECT_EQ(itemTexts(), (std::vector<std::string>{"Files", noAccessText().str(), "Door"}));
  EXPECT_EQ(menu.hotkey(1), 'F');
  // The door's automatic hotkey leaves it without a hotkey.
  EXPECT_EQ(menu.hotkey(3), Menu::kNoHotkey);
  EXPECT_EQ(menu.item(1).row(), 3);
  EXPECT_EQ(menu.item(1).column(), 5);
  EXPECT_EQ(menu.item(1).width(), 20);
  ASSERT_TRUE(menu.logoSlots[2].active);
  EXPECT_EQ(menu.logoSlots[2].fileMask, "LOGOS\\*.ANS");
  EXPECT_EQ(menu.logoSlots[2].interval, 9);
  EXPECT_EQ(menu.logoSlots[2].row, 1);
  EXPECT_EQ(menu.logoSlots[2].column, 60);
  EXPECT_TRUE(menu.prompt.enabled);
  EXPECT_EQ(menu.prompt.row, 24);
  EXPECT_EQ(menu.prompt.column, 2);
  EXPECT_EQ(menu.prompt.directory, "PROMPTS\\");
  EXPECT_EQ(menu.prompt.fileMask, "*.PRM");
  EXPECT_EQ(menu.userdoesText, "Looking around");
}

// ---- Bad input -------------------------------------------------------------------------------

struct BadFileCase {
  const char* what;
  // Builds the file contents; `check` runs after the load for extra expectations.
  std::function<std::string()> bytes;
  int exitCode;  // -1: loads
  std::function<void()> check;
};

std::string recordBytes(std::initializer_list<MenuRecord> records) {
  std::string s;
  for (const MenuRecord& r : records) s += bytesOf(r);
  return s;
}

// Running out of file before the settings record is complete raises run-time error 100. After the
// settings record, a missing or partial record simply ends the items.
TEST_F(MenuFile, BadMenuFilesTable) {
  const std::string base = recordBytes({headerRecord(), MenuRecord(), settingsRecord()});
  const BadFileCase cases[] = {
      {"empty file", [] { return std::string(); }, 100, nullptr},
      {"header only", [] { return recordBytes({headerRecord()}); }, 100, nullptr},
      {"redirects up to the end", [] { return recordBytes({headerRecord(), MenuRecord(), redirectRecord({3}, "X")}); },
       100, nullptr},
      {"settings record cut short", [&] { return base.substr(0, base.size() - 1); }, 100, nullptr},
      {"nothing after the settings record", [&] { return base; }, -1, [] { EXPECT_EQ(menu.itemCount, 0); }},
      {"item cut short at the end",
       [&] { return base + recordBytes({itemRecord(3, "Files", "F")}) + bytesOf(itemRecord(3, "Half", "H")).substr(0, 300); },
       -1, [] { EXPECT_EQ(menu.itemCount, 1); }},
      {"every candidate dropped",
       [&] {
         MenuRecord denied = itemRecord(3, "Hidden", "H");
         denied.setMinSecurity(9999);
         return base + recordBytes({denied, wordRecord("/PROMPT", "A B")});
       },
       -1, [] { EXPECT_EQ(menu.itemCount, 0); }},
  };
  for (const BadFileCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(workDir + "/MAIN.MNU", std::ios::binary | std::ios::trunc) << c.bytes();
    // The run-time error report is written to stderr, so it is captured to check its text.
    testing::internal::CaptureStderr();
    int code = load();
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.exitCode);
    // Only cases that stop with an error are expected to print the report.
    if (c.exitCode > 0) {
      EXPECT_NE(report.find("Runtime error 100 at "), std::string::npos) << report;
    }
    if (c.check) c.check();
  }
}

TEST_F(MenuFile, LengthBytesBeyondTheirFieldsAreCutAtTheField) {
  MenuRecord r = itemRecord(3, "", "");
  // Length bytes precede the text. The fields are 131 (135 characters), 267 (8) and 276 (135),
  // ending at 412 where the colours begin.
  std::memset(r.raw + 131, 'T', 136);
  std::memset(r.raw + 267, 'K', 9);
  std::memset(r.raw + 276, 'D', 136);
  // 255 and 200 exceed their fields' sizes, so each is cut to 135 or 8.
  r.raw[131] = 255;
  r.raw[267] = 200;
  r.raw[276] = 255;
  MenuRecord header = headerRecord();
  // The header text becomes 135 characters starting with "N", which is not "N", so flashing stays
  // on.
  header.raw[131] = 255;  // "N" then garbage: not "N"
  header.raw[132] = 'N';
  MenuRecord settings = settingsRecord();
  // A settings data length of 255 is cut to 135, then to the 80-character screen name.
  settings.raw[276] = 255;
  ASSERT_EQ(loadRecords({header, MenuRecord(), settings, r}), -1);
  ASSERT_EQ(menu.itemCount, 1);
  EXPECT_EQ(menu.item(1).displayText().length(), 135);
  EXPECT_EQ(menu.item(1).hotkey().length(), 8);
  EXPECT_EQ(menu.item(1).data().length(), 135);
  EXPECT_TRUE(menu.flashingEnabled);
  EXPECT_EQ(menu.screens[0].length(), 80);
}

TEST_F(MenuFile, PositionsFarOffScreenAreKeptAsWritten) {
  MenuRecord far = itemRecord(3, "Hotkey only", "H");
  far.setRow(30000);
  // Item positions are kept as signed values, even far off the screen.
  far.setColumn(-5);
  MenuRecord logo = wordRecord("/LOGO0", "*.ANS");
  logo.setRow(70000);
  logo.setColumn(-1);
  ASSERT_EQ(loadRecords(menuOf({far, logo})), -1);
  ASSERT_EQ(menu.itemCount, 1);
  EXPECT_EQ(menu.item(1).row(), 30000);
  EXPECT_EQ(menu.item(1).column(), -5);
  // Logo positions are unsigned 16 bits: 70000 becomes 4464 and -1 becomes 65535.
  EXPECT_EQ(menu.logoSlots[0].row, 70000 - 65536);
  EXPECT_EQ(menu.logoSlots[0].column, 65535);
}

TEST_F(MenuFile, FiveHundredItemsKeepTheFirst120AndTellTheLog) {
  std::vector<MenuRecord> rest;
  for (int i = 1; i <= 500; ++i) rest.push_back(itemRecord(3, ("Item " + std::to_string(i)).c_str(), "I"));
  // A word after the 120th item is still read, even though items past the limit are dropped.
  rest.push_back(wordRecord("/USERDOES Still read", "x"));  // records past the limit still count
  ASSERT_EQ(loadRecords(menuOf(rest)), -1);
  EXPECT_EQ(menu.itemCount, Menu::kMaxItems);
  EXPECT_EQ(menu.item(120).displayText(), "Item 120");
  EXPECT_EQ(menu.hotkey(120), 'I');
  // 500 minus the 120 kept.
  EXPECT_EQ(menu.itemsLeftOut, 380);
  EXPECT_EQ(menu.userdoesText, "Still read");
  EXPECT_NE(logText().find("ZYN-menu  : menu 'MAIN' has more than 120 items, 380 left out\r\n"), std::string::npos)
      << logText();
}

TEST_F(MenuFile, FiftyScreensKeepTheFirstFiveAndTellTheLog) {
  std::vector<MenuRecord> rest;
  // Each of these records is a screen, because of automatic hotkey byte 1 and type 5.
  for (int i = 1; i <= 50; ++i) rest.push_back(itemRecord(5, "s", "\x01", ("S" + std::to_string(i)).c_str()));
  rest.push_back(itemRecord(3, "Files", "F"));
  ASSERT_EQ(loadRecords(menuOf(rest)), -1);
  EXPECT_EQ(menu.screenCount, Menu::kMaxScreens);
  // Screen 0 is the settings screen, so only S1 to S4 fit in the five slots and 50 - 4 = 46 are
  // left out.
  EXPECT_EQ(menu.screens[4], "S4.ans");
  EXPECT_EQ(menu.screensLeftOut, 46);
  EXPECT_EQ(menu.itemCount, 1);
  EXPECT_NE(logText().find("has more than 5 screens, 46 left out"), std::string::npos) << logText();
}

TEST_F(MenuFile, BadLogoDigitsSetUpNoSlotAndTellTheLog) {
  // No digit, a letter, and ':' (the character right after '9'): none of these selects a slot.
  ASSERT_EQ(loadRecords(menuOf({wordRecord("/LOGO", "*.ANS"), wordRecord("/LOGOX", "*.ANS"), wordRecord("/LOGO:", "*.ANS"),
                                itemRecord(3, "Files", "F")})),
            -1);
  for (const LogoSlot& slot : menu.logoSlots) EXPECT_FALSE(slot.active);
  EXPECT_EQ(itemTexts(), std::vector<std::string>{"Files"});
  EXPECT_NE(logText().find("/LOGO record without a slot digit 0-9"), std::string::npos) << logText();
}

TEST_F(MenuFile, ReleasedItemsLeaveNoItem) {
  ASSERT_EQ(loadRecords(menuOf({itemRecord(3, "Files", "F")})), -1);
  // After the release no item is left, so itemCount is 0.
  releaseMenuItems();
  EXPECT_EQ(menu.itemCount, 0);
}

}  // namespace
