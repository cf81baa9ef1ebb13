// The fixture writer: records land at the shell's offsets, undescribed bytes stay zero, menus
// hold every record kind in file order, and a mistaken description is refused with its reason.
#include "tools/fixture/fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using fixture::json;

class FixtureTest : public ::testing::Test {
 protected:
  // Each test gets its own new directory; mkdtemp fills in the XXXXXX of the pattern in place, so
  // dir takes the created name.
  void SetUp() override {
    char pattern[] = "/tmp/zyn-fixture-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // Removal errors are ignored so a failed cleanup never fails a test.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  // Reads the whole file as bytes; a file that is missing yields an empty string, which the size
  // and content checks then report.
  std::string get(const fs::path& relative) {
    std::ifstream in(dir / relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Copies the index-th fixed-size record (R::kSize bytes each) into a new R's raw buffer, e.g.
  // index 1 covers bytes kSize to 2 * kSize - 1.
  template <class R>
  R recordAt(const std::string& bytes, size_t index) {
    R r;
    EXPECT_GE(bytes.size(), (index + 1) * R::kSize);
    std::copy(bytes.begin() + static_cast<long>(index * R::kSize),
              bytes.begin() + static_cast<long>((index + 1) * R::kSize), r.raw);
    return r;
  }
  // Error text of a description the writer refuses; empty when it is accepted.
  std::string refusal(const json& d) {
    // Any std::exception thrown by writeBoard counts as a refusal, and its message is the reason.
    try {
      fixture::writeBoard(d, dir);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  fs::path dir;
};

// Only inactivitySeconds is described, so CONFIG.RA holds 300 as a little-endian word at bytes
// 1479 and 1480 (0x2C, 0x01) and zero everywhere else; an empty exitInfo object still writes one
// all-zero SessionRecord.
TEST_F(FixtureTest, UndescribedBytesAreZero) {
  fixture::writeBoard(json{{"config", {{"inactivitySeconds", 300}}}, {"exitInfo", json::object()}}, dir);
  std::string config = get("CONFIG.RA");
  ASSERT_EQ(config.size(), ConfigRecord::kSize);
  for (size_t i = 0; i < config.size(); ++i) {
    if (i == 1479) EXPECT_EQ(static_cast<uint8_t>(config[i]), 300 & 0xFF);
    else if (i == 1480) EXPECT_EQ(static_cast<uint8_t>(config[i]), 300 >> 8);
    else ASSERT_EQ(config[i], '\0') << "byte " << i;
  }
  EXPECT_EQ(get("EXITINFO.BBS"), std::string(SessionRecord::kSize, '\0'));
}

TEST_F(FixtureTest, HostRecordsUseTheShellsLayouts) {
  fixture::writeBoard(json::parse(R"({
    "exitInfo": {"userName": "Juniper Vale", "security": 50, "flags": ["X-X-----", 0, 128, "--------"],
                 "menuStack": ["MAIN", "FILES"], "minutesLeftField": 55, "wantsChat": true},
    "limits": [{"limitsSecurity": 10, "dailyMinutes": 30, "kbLimit33600": 7}, {"limitsSecurity": 50}],
    "languages": [{"menuDirectory": "C:\\M1"}, {"textDirectory": "C:\\T2"}],
    "online": [{"userName": "Wren Hollow", "baud": 28800, "status": 2, "attribute": 8, "calls": 118}],
    "runnerList": ["EDIT.EXE", "", "GAME.EXE /N1"]
  })"), dir);
  SessionRecord s = recordAt<SessionRecord>(get("EXITINFO.BBS"), 0);
  EXPECT_EQ(s.userName(), "Juniper Vale");
  EXPECT_EQ(s.security(), 50);
  // A flags string sets one bit per "X" from bit 0, so "X-X-----" gives 1 + 4 = 5, while a number
  // is stored as given.
  EXPECT_EQ(s.flags(0), 5);
  EXPECT_EQ(s.flags(2), 128);
  // Stack slots are counted from 1, so FILES, the second name given, is in slot 2.
  EXPECT_EQ(s.menuStack(2), "FILES");
  EXPECT_EQ(s.menuStackPointer(), 2);  // the top of the stack given
  EXPECT_EQ(s.minutesLeftField(), 55);
  EXPECT_EQ(s.wantsChat(), 1);

  std::string limits = get("LIMITS.RA");
  // Each array element becomes one record, written back to back in the given order.
  ASSERT_EQ(limits.size(), 2 * LimitsRecord::kSize);
  EXPECT_EQ(recordAt<LimitsRecord>(limits, 0).kbLimit33600(), 7);
  EXPECT_EQ(recordAt<LimitsRecord>(limits, 1).limitsSecurity(), 50);

  std::string languages = get("LANGUAGE.RA");
  ASSERT_EQ(languages.size(), 2 * LanguageRecord::kSize);
  EXPECT_EQ(recordAt<LanguageRecord>(languages, 0).menuDirectory(), "C:\\M1");
  EXPECT_EQ(recordAt<LanguageRecord>(languages, 1).textDirectory(), "C:\\T2");

  OnlineRecord o = recordAt<OnlineRecord>(get("USERON.BBS"), 0);
  EXPECT_EQ(o.userName(), "Wren Hollow");
  EXPECT_EQ(o.baud(), 28800);
  // Status, attribute and calls are checked straight at their raw offsets 101, 102 and 212.
  EXPECT_EQ(o.raw[101], 2);
  EXPECT_EQ(o.raw[102], 8);
  EXPECT_EQ(o.raw[212], 118);

  std::string runner = get("VORIVE.CFG");
  ASSERT_EQ(runner.size(), 1600u);
  // VORIVE.CFG is 1600 bytes of fixed 80-byte slots; the empty second entry still takes its slot,
  // so the third starts at byte 160 with its length byte 0x0C (12, for "GAME.EXE /N1") followed by
  // the text.
  EXPECT_EQ(runner.substr(160, 13), std::string("\x0CGAME.EXE /N1"));
}

TEST_F(FixtureTest, AreaFilesHaveAnIndexAndNamesAtTheirOffsets) {
  fixture::writeBoard(json::parse(R"({
    "fileAreas": {"areas": [{"name": "Charts", "text2": "CHARTS"}, {"name": "Uploads"}], "index": [2, 1, 9]},
    "msgGroups": {"areas": [{"name": "Local talk"}]}
  })"), dir);
  // The index is written as 16-bit little-endian words in the order given: 2, 1, 9.
  EXPECT_EQ(get("files.rdx"), std::string("\x02\x00\x01\x00\x09\x00", 6));
  std::string files = get("files.RA");
  // File area records are 168 bytes each, with the name as a length-prefixed string at offset 4
  // and text2 at offset 46.
  ASSERT_EQ(files.size(), 2u * 168);
  EXPECT_EQ(files.substr(4, 7), "\x06" "Charts");
  EXPECT_EQ(files.substr(46, 7), "\x06" "CHARTS");
  EXPECT_EQ(files.substr(168 + 4, 8), "\x07" "Uploads");
  EXPECT_EQ(get("MGROUPS.RDX"), std::string("\x01\x00", 2));  // the index defaults to 1, 2, ...
  // Message group records put the name at offset 2; 0x0A is the length of "Local talk".
  EXPECT_EQ(get("MGROUPS.RA").substr(2, 11), "\x0A" "Local talk");
}

TEST_F(FixtureTest, MenuFileHoldsEveryRecordKindInOrder) {
  json menu = json::parse(R"({
    "header": {"normalForeground": 7, "normalBackground": 0, "highlightForeground": 15,
               "highlightBackground": 1, "flashing": false},
    "ignored": {"displayText": "not read"},
    "redirects": [{"nodes": [3, 9], "target": "ZHAND3"}],
    "settings": {"screen": "MAIN", "flashesPerLine": 6, "idleThreshold": 57, "flashDelay": 20,
                 "randomLine": {"file": "LINES.TXT", "foreground": 11, "background": 1,
                                "column": 4, "row": 22, "width": 72}},
    "items": [
      {"type": 2, "data": "FILES /F=2", "hotkey": "F", "column": 7, "row": 10, "width": 30,
       "displayText": "@X0E[F]@X07 Files", "minSecurity": 20, "maxSecurity": 100,
       "requiredFlags": ["--X-----", 0, 0, 0], "showNoAccess": true},
      {"kind": "logo", "slot": 3, "mask": "C:\\LOGOS\\*.ANS", "interval": 8, "column": 56, "row": 2},
      {"kind": "prompt", "row": 19, "column": 6, "directory": "C:\\PROMPTS\\", "mask": "*.PRM"},
      {"kind": "userdoes", "text": "On the main deck"},
      {"kind": "screen", "name": "EXTRA"},
      {"type": 10, "automaticHotkey": true, "displayText": "Goodbye"}
    ]
  })");
  // Records come in this order: header, the ignored record, each redirect, settings, then the
  // items, which makes 1 + 1 + 1 + 1 + 6 = 10 records.
  std::string bytes = fixture::menuFile(menu);
  ASSERT_EQ(bytes.size(), 10 * MenuRecord::kSize);

  MenuRecord header = recordAt<MenuRecord>(bytes, 0);
  // Byte 0 packs the highlight colours as foreground + 16 × background, 15 + 16 = 31; flashing
  // false is stored as the display text "N".
  EXPECT_EQ(header.raw[0], 15 + 16 * 1);
  EXPECT_EQ(header.raw[1], 1);
  EXPECT_EQ(header.foreground(), 7);
  EXPECT_EQ(header.displayText(), "N");
  EXPECT_EQ(recordAt<MenuRecord>(bytes, 1).displayText(), "not read");

  MenuRecord redirect = recordAt<MenuRecord>(bytes, 2);
  EXPECT_EQ(redirect.type(), 1);
  // Nodes become a bitmask in which node n sets bit n mod 8 of byte 39 + n / 8: node 3 gives 8 in
  // byte 39, and node 9 gives 2 in byte 40.
  EXPECT_EQ(redirect.raw[39], 1 << 3);
  EXPECT_EQ(redirect.raw[40], 1 << 1);  // node 9: bit 1 of byte 1
  EXPECT_EQ(redirect.data(), "ZHAND3");

  MenuRecord settings = recordAt<MenuRecord>(bytes, 3);
  // The settings record must not carry the redirect type 1.
  EXPECT_NE(settings.type(), 1);
  EXPECT_EQ(settings.data(), "MAIN");
  EXPECT_EQ(settings.displayText(), "LINES.TXT");
  // The random line's colours pack as 11 + 16 × 1 = 27 at byte 412; its column, row and width sit
  // at bytes 31, 35 and 27, and flashesPerLine at byte 17.
  EXPECT_EQ(settings.raw[412], 11 + 16 * 1);
  EXPECT_EQ(settings.raw[413], 1);
  EXPECT_EQ(settings.raw[31], 4);
  EXPECT_EQ(settings.raw[35], 22);
  EXPECT_EQ(settings.raw[27], 72);
  EXPECT_EQ(settings.raw[17], 6);
  EXPECT_EQ(settings.idleThreshold(), 57);
  EXPECT_EQ(settings.flashDelay(), 20);

  MenuRecord item = recordAt<MenuRecord>(bytes, 4);
  EXPECT_EQ(item.type(), 2);
  EXPECT_EQ(item.minSecurity(), 20);
  EXPECT_EQ(item.maxSecurity(), 100);
  // requiredFlags "--X-----" sets bit 2 of the first flag byte, stored at raw byte 9 as 4; the
  // hotkey letter is at byte 268.
  EXPECT_EQ(item.raw[9], 4);
  EXPECT_EQ(item.column(), 7);
  EXPECT_EQ(item.row(), 10);
  EXPECT_EQ(item.width(), 30);
  EXPECT_EQ(item.raw[268], 'F');
  EXPECT_NE(item.foreground(), 0);
  EXPECT_EQ(item.displayText(), "@X0E[F]@X07 Files");

  MenuRecord logo = recordAt<MenuRecord>(bytes, 5);
  // Special kinds become type-0 records whose data is a command: logo slot 3 gives "/LOGO3", with
  // the mask as display text and the interval stored in width.
  EXPECT_EQ(logo.type(), 0);
  EXPECT_EQ(logo.data(), "/LOGO3");
  EXPECT_EQ(logo.displayText(), "C:\\LOGOS\\*.ANS");
  EXPECT_EQ(logo.width(), 8);
  EXPECT_EQ(logo.column(), 56);
  EXPECT_EQ(logo.row(), 2);

  MenuRecord prompt = recordAt<MenuRecord>(bytes, 6);
  EXPECT_EQ(prompt.data(), "/PROMPT");
  // The prompt's directory and mask are joined with a single space.
  EXPECT_EQ(prompt.displayText(), "C:\\PROMPTS\\ *.PRM");
  EXPECT_EQ(prompt.raw[31], 19);  // the prompt's row where items keep their column
  EXPECT_EQ(prompt.raw[35], 6);

  MenuRecord userdoes = recordAt<MenuRecord>(bytes, 7);
  EXPECT_EQ(userdoes.type(), 0);
  EXPECT_EQ(userdoes.data(), "/USERDOES On the main deck");
  EXPECT_FALSE(userdoes.displayText().empty());

  MenuRecord screen = recordAt<MenuRecord>(bytes, 8);
  EXPECT_EQ(screen.type(), 5);
  // A screen item and an item with automaticHotkey true both get the automatic hotkey.
  EXPECT_EQ(screen.hotkey(), automaticHotkey());
  EXPECT_EQ(screen.data(), "EXTRA");

  MenuRecord goodbye = recordAt<MenuRecord>(bytes, 9);
  EXPECT_EQ(goodbye.type(), 10);
  EXPECT_EQ(goodbye.hotkey(), automaticHotkey());
}

TEST_F(FixtureTest, RawRecordListAndPokesWriteAnyBytes) {
  std::string bytes = fixture::menuFile(json::parse(R"({"records": [
    {"type": 1},
    {"poke": [{"offset": 131, "bytes": [255]}, {"offset": 463, "text": "Z"}]}
  ]})"));
  // A records list is written one record per entry, as given; a poke writes bytes or text at an
  // offset within its own record, so the second record's offsets 131 and 463 land at 464 + 131 and
  // 464 + 463.
  ASSERT_EQ(bytes.size(), 2 * MenuRecord::kSize);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(static_cast<uint8_t>(bytes[464 + 131]), 255);
  EXPECT_EQ(bytes[464 + 463], 'Z');
}

TEST_F(FixtureTest, TextsAreWrittenInCodePage437) {
  // Box-drawing, shade and accented characters map to their code page 437 bytes, while ASCII and
  // escape sequences pass through unchanged.
  EXPECT_EQ(fixture::toCp437("■ ░▒▓ │┤╡ éÇ ≈ x\x1b[0m"), "\xFE \xB0\xB1\xB2 \xB3\xB4\xB5 \x82\x80 \xF7 x\x1b[0m");
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  // Converting every one of the 256 byte values from code page 437 and back gives the same bytes.
  EXPECT_EQ(fixture::toCp437(fixture::fromCp437(all)), all);
  // A character with no code page 437 byte, a UTF-8 sequence cut short and an invalid lead byte
  // all throw fixture::Error.
  EXPECT_THROW(fixture::toCp437("price in €"), fixture::Error);
  EXPECT_THROW(fixture::toCp437("\xE2\x96"), fixture::Error);  // cut short
  EXPECT_THROW(fixture::toCp437("\xFF"), fixture::Error);

  fixture::writeBoard(json::parse(R"({"files": [
    {"path": "text/LINES.TXT", "lines": ["■ one", "two"]},
    {"path": "bin/run.sh", "text": "#!/bin/sh\n", "encoding": "raw", "executable": true},
    {"path": "where.txt", "text": "${BOARD}/menus"}
  ]})"), dir);
  // Each line is followed by CR LF, the last one included, and its text is converted to code page
  // 437.
  EXPECT_EQ(get("text/LINES.TXT"), "\xFE one\r\ntwo\r\n");
  struct stat st {};
  ASSERT_EQ(stat((dir / "bin/run.sh").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  // ${BOARD} is replaced by the board directory's absolute, normalised path.
  EXPECT_EQ(get("where.txt"), fs::absolute(dir).lexically_normal().string() + "/menus");
}

TEST_F(FixtureTest, MistakenDescriptionsAreRefusedWithTheirReason) {
  struct Case {
    const char* description;
    const char* reason;
  };
  const Case cases[] = {
      {R"({"config": {"menuPth": "x"}})", "menuPth"},
      {R"({"config": {"menuPath": "0123456789012345678901234567890123456789012345678901234567890"}})",
       "longer than its field"},
      {R"({"exitInfo": {"security": 70000}})", "does not fit"},
      {R"({"exitInfo": {"flags": ["X-X"]}})", "eight characters"},
      {R"({"menus": {"MAIN": {"items": [{"kind": "logi"}]}}})", "logi"},
      {R"({"menus": {"MAIN": {"items": [{"kind": "logo", "slot": 12}]}}})", "0 to 9"},
      {R"({"limits": [{"poke": [{"offset": 79, "bytes": [1, 2]}]}]})", "past the end"},
      {R"({"files": [{"path": "x", "from": "no/such/file"}]})", "cannot read"},
      {R"({"weather": {}})", "weather"},
  };
  // Each description must be refused with a message containing its reason fragment, which is often
  // the misspelt key or kind itself.
  for (const Case& c : cases) {
    std::string reason = refusal(json::parse(c.description));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.description << " gave: " << reason;
  }
}

TEST_F(FixtureTest, DemoBoardDescriptionIsComplete) {
  fs::path source = fs::path(ZYN_SOURCE_DIR) / "demo";
  // Builds the demo board from the source tree's demo/board.json, with the demo directory passed
  // as the third argument, then checks that every expected file exists.
  fixture::writeBoard(fixture::readDescription(source / "board.json"), dir, source);
  for (const char* file : {"CONFIG.RA", "EXITINFO.BBS", "LIMITS.RA", "LANGUAGE.RA", "USERON.BBS", "files.RA",
                           "files.rdx", "FGROUPS.RA", "FGROUP.RDX", "MESSAGES.RA", "MESSAGES.RDX", "MGROUPS.RA",
                           "MGROUPS.RDX", "VORIVE.CFG", "menus/MAIN.mnu", "menus/FILES.mnu", "menus/LOUNGE.mnu",
                           "text/MAIN.ans", "text/RANDOM.TXT", "prompts/HARBOUR.PRM", "door.sh", "logs/ZYN.LOG"})
    EXPECT_TRUE(fs::exists(dir / file)) << file;
  ConfigRecord config = recordAt<ConfigRecord>(get("CONFIG.RA"), 0);
  std::string board = fs::absolute(dir).lexically_normal().string();
  // The menu path is the board's absolute path followed by "/menus/".
  EXPECT_EQ(config.menuPath(), Str(board + "/menus/"));
  EXPECT_EQ(config.inactivitySeconds(), 300);
  // The status colours, packed as foreground + 16 × background, must not both be zero.
  EXPECT_NE(config.statusForeground() + 16 * config.statusBackground(), 0);
  EXPECT_FALSE(config.logFileName().empty());
  // The screens are code page 437 with colour.
  std::string screen = get("text/MAIN.ans");
  // The screen must hold byte 0xDC and at least one ESC "[" sequence.
  EXPECT_NE(screen.find('\xDC'), std::string::npos);
  EXPECT_NE(screen.find("\x1b["), std::string::npos);
}

}  // namespace
