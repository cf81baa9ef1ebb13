/*
 * Tests ExpandMacros, which turns @X colour codes into ANSI sequences and field codes such as
 * @NAME@ into caller, board and node values. It also covers StripColourCodes, CallerKilobyteLimit
 * and the node-list cache. MacroTest loads a standard caller with board config and limits, and
 * installs hooks for the who's-online list, counted in whoCalls, and for the version text.
 * NodeCodeTest adds an online file with a free node 1, a busy node 2 and a doing file for node 2.
 * Death tests run a text in a child process to see whether it ends the session.
 */
#include "text/macros.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/text_world.h"

namespace {

using textworld::json;
using textworld::str;

const std::string kEsc = "\x1b";

struct Case {
  const char* text;
  std::string expected;
};

// Counts how often the who's-online hook ran; SetUp zeroes it, so each test sees only its own
// calls.
int whoCalls = 0;
void countWho() { ++whoCalls; }
Str testVersion() { return "ZX96"; }

// A caller with every field the codes show, on a loaded board at 28800 bps.
class MacroTest : public textworld::TextWorld {
 protected:
  void SetUp() override {
    TextWorld::SetUp();
    loadCaller(json::object());
    whoCalls = 0;
    sessionHooks().whosOnline = countWho;
    sessionHooks().versionText = testVersion;
  }

  // The standard caller, with `changes` applied to EXITINFO.BBS.
  void loadCaller(const json& changes, const json& configChanges = json::object()) {
    json exitInfo = {
        {"userName", "John Smith"}, {"handle", "Johnny"},        {"city", "Amsterdam"},
        {"dataPhone", "020-1234567"}, {"voicePhone", "020-7654321"}, {"baudRate", 26400},
        {"systemCalls", 12345},     {"lastCaller", "Jane Doe"},  {"lastTimeOn", "21:30"},
        {"lastDateOn", "03-06-96"}, {"credit", 250},             {"msgsPosted", 17},
        {"security", 100},          {"msgsRead", 300},           {"numCalls", 88},
        {"uploads", 4},             {"downloads", 10},           {"uploadKb", 3},
        {"downloadKb", 10},         {"todayKb", 200},            {"birthDate", "01-02-70"},
        {"subDate", "12-31-99"},    {"msgArea", 2},              {"fileArea", 4},
        {"fileGroup", 5},           {"msgGroup", 6},             {"eventTime", "04:00"},
        {"minutesLeftField", 45},
    };
    exitInfo.update(changes);
    json config = {{"boardName", "The Test Board"}, {"sysopName", "Sam Sysop"}, {"useronMacros", 1}};
    config.update(configChanges);
    loadRecords(config, exitInfo,
                {{"dailyMinutes", 60}, {"kbLimit28800", 1000}, {"maxFileRatio", 10}, {"maxByteRatio", 20}});
    host.fileGroupName = "Utilities";
    host.fileAreaName = "Uploads";
    host.msgAreaName = "General";
    host.msgGroupName = "Local";
    host.userFirstName = "John";
    host.userLastName = "Smith";
  }

  void expectTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(str(ExpandMacros(c.text)), c.expected) << "text: " << c.text;
  }

  // Runs `text` through ExpandMacros in a child process that must come back: a hang-up ends
  // the child before it can report.
  void expectNoHangUp(const std::string& text) {
    // Exit code 77 proves that ExpandMacros returned. The hang-up code ends the process with code
    // 0, which fails this check.
    EXPECT_EXIT(
        {
          ExpandMacros(Str(text));
          std::exit(77);
        },
        ::testing::ExitedWithCode(77), "")
        << "text: " << text;
  }
};

// ---- Colour codes ----

struct ColourCase {
  // A colour of -1 means it is not yet known, which forces the full sequence.
  int foreground, background;  // before
  std::string text;
  std::string expected;
  int foregroundAfter, backgroundAfter;
};

TEST_F(MacroTest, ColourCodesSendOnlyWhatChanges) {
  // From unknown colours, @X1F sends bold white on blue, and a repeat sends nothing. A background
  // of 8 or more carries blink, and from 15 on 9 only a leading "0;" clears it. The length cases:
  // the 10-character sequence after 248 dots would end at 258, past 255, so it and "xyz" are
  // dropped; after 240 dots everything fits in 253.
  const std::vector<ColourCase> cases = {
      {-1, -1, "@X1F", kEsc + "[1;37;44m", 15, 1},
      {15, 1, "@X1F", "", 15, 1},
      {-1, -1, "@X1F@X1F", kEsc + "[1;37;44m", 15, 1},
      {-1, -1, "@X07", kEsc + "[0;37m", 7, 0},  // "0;" already made the background black
      {-1, -1, "@X1f", kEsc + "[1;37;44m", 15, 1},
      {-1, -1, "@x1F", "@x1F", -1, -1},
      {14, 1, "@X41", kEsc + "[0;34;41m", 1, 4},
      {7, 1, "@X0F", kEsc + "[1;37;40m", 15, 0},
      {7, 0, "@X47", kEsc + "[41m", 7, 4},
      {7, 0, "A@X07B", "AB", 7, 0},
      // The vanished code brings "@" and "X0E" together: that is a code too.
      {7, 0, "@@X07X0E!", kEsc + "[1;33m!", 14, 0},
      // The blink bit: background with blink on; only a reset turns it off again.
      {-1, -1, "@X9F", kEsc + "[1;37;44;5m", 15, 9},
      {15, 9, "@X1F", kEsc + "[0;1;37;44m", 15, 1},
      {15, 9, "@X07", kEsc + "[0m", 7, 0},
      {15, 9, "@X9F", "", 15, 9},
      {7, 0, "@XC7", kEsc + "[41;5m", 7, 12},
      // A sequence that would be cut at 255 characters is not sent, nor anything after it.
      {7, 0, std::string(248, '.') + "@X1Fxyz", std::string(248, '.'), 7, 0},
      {7, 0, std::string(240, '.') + "@X1Fxyz", std::string(240, '.') + kEsc + "[1;37;44mxyz", 15, 1},
  };
  // Colour codes must give the same results whether field-code expansion is on or off.
  for (bool fieldCodes : {true, false}) {
    terminal.macroExpansionEnabled = fieldCodes;
    for (const ColourCase& c : cases) {
      terminal.currentForeground = static_cast<int16_t>(c.foreground);
      terminal.currentBackground = static_cast<int16_t>(c.background);
      EXPECT_EQ(str(ExpandMacros(Str(c.text))), c.expected) << c.text;
      EXPECT_EQ(terminal.currentForeground, c.foregroundAfter) << c.text;
      EXPECT_EQ(terminal.currentBackground, c.backgroundAfter) << c.text;
    }
  }
}

// With expansion off, colour codes still expand, but field codes are left and SOH (\x01) is kept,
// unlike the expanded case where SOH is removed.
TEST_F(MacroTest, WithExpansionOffOnlyColourCodesAreExpanded) {
  terminal.macroExpansionEnabled = false;
  EXPECT_EQ(str(ExpandMacros("@X0E@NAME@")), kEsc + "[1;33;40m@NAME@");
  EXPECT_EQ(str(ExpandMacros("@SYSTIME@ @BAUD@")), "@SYSTIME@ @BAUD@");
  EXPECT_EQ(str(ExpandMacros("a\x01" "b")), "a\x01" "b");
}

TEST_F(MacroTest, StripColourCodes) {
  // Removing a code can join its neighbours into a new one, as "@@X1FX07" leaves "@X07", which is
  // stripped too. A cut-off code at the end ("@X0") is dropped.
  EXPECT_EQ(str(StripColourCodes("@X1FHello@X07 World")), "Hello World");
  EXPECT_EQ(str(StripColourCodes("@x1FHello")), "@x1FHello");
  EXPECT_EQ(str(StripColourCodes("@@X1FX07")), "");
  EXPECT_EQ(str(StripColourCodes("Tail@X0")), "Tail");
}

// ---- Field codes ----

TEST_F(MacroTest, EveryCodeOfTheTable) {
  // BYTELIMIT is 1000 KB × 1024, and BYTESLEFT is (1000 − 200 today) × 1024 = 819200. BYTERATIO is
  // 10 KB down / 3 up = 3.33, and FILERATIO is 10 files down / 4 up = 2.50. TIMEUSED is 60 daily −
  // 45 left. BPS shows EXITINFO's 26400, while CARRIER and BAUD show 28800.
  expectTable({
      {"@BOARDNAME@", "The Test Board"},
      {"@BYTELIMIT@", "1024000"},
      {"@BYTERATIO@", "3.33:1"},
      {"@BYTESLEFT@", "819200"},
      {"@BPS@", "26400"},
      {"@BEEP@", "\a"},
      {"@CARRIER@", "28800"},
      {"@CREDIT@", "250"},
      {"@CITY@", "Amsterdam"},
      {"@CONFNAME@", "Utilities"},
      {"@CONFNUM@", "5"},
      {"@CLREOL@", kEsc + "[K"},
      {"@CLS@", kEsc + "[0m" + kEsc + "[2J"},
      {"@DAYBYTES@", "204800"},
      {"@DAYKBYTES@", "200"},
      {"@DLBYTES@", "10240"},
      {"@DLKBYTES@", "10"},
      {"@DLFILES@", "10"},
      {"@DATAPHONE@", "020-1234567"},
      {"@EVENT@", "04:00"},
      {"@EXPDATE@", "12-31-99"},
      {"@FILEAREA@", "Uploads"},
      {"@FILEGROUP@", "Utilities"},
      {"@FILERATIO@", "2.50:1"},
      {"@HOMEPHONE@", "020-7654321"},
      {"@HANDLE@", "Johnny"},
      {"@INCONF@", "5 Utilities"},
      {"@KBLEFT@", "800"},
      {"@KBLIMIT@", "1000"},
      {"@LASTCALLER@", "Jane Doe"},
      {"@LASTDATEON@", "03-06-96"},
      {"@LASTTIMEON@", "21:30"},
      {"@MAXFILERATIO@", "10:1"},
      {"@MAXBYTERATIO@", "20:1"},
      {"@MSGLEFT@", "17"},
      {"@MSGREAD@", "300"},
      {"@MSGAREA@", "General"},
      {"@MSGGROUP@", "Local"},
      {"@MINLEFT@", "45"},
      {"@NUMTIMESON@", "88"},
      {"@NAME@", "John Smith"},
      {"@NUMFILEGROUP@", "5"},
      {"@NUMFILEAREA@", "4"},
      {"@NUMCALLS@", "12345"},
      {"@NUMMSGAREA@", "2"},
      {"@NUMMSGGROUP@", "6"},
      {"@NODE@", "3"},
      {"@SYSOPNAME@", "Sam Sysop"},
      {"@SECURITY@", "100"},
      {"@TIMELEFT@", "45"},
      {"@TIMELIMIT@", "60"},
      {"@TIMEUSED@", "15"},
      {"@TOTALTIME@", "15"},
      {"@UPBYTES@", "3072"},
      {"@UPKBYTES@", "3"},
      {"@UPFILES@", "4"},
      {"@USERNAME@", "John Smith"},
      {"@USERFIRST@", "John"},
      {"@USERLAST@", "Smith"},
      {"@USERBIRTHDATE@", "01-02-70"},
      {"@VOICE@", "020-7654321"},
      {"@BAUD@", "28800"},
      {"@VERSION@", "ZX96"},
      {"@DOORVERSION@", "DODEZAR 0.10"},
      {"@UNKNOWN@ @NOSUCH@", "@UNKNOWN@ @NOSUCH@"},
  });
}

TEST_F(MacroTest, FreeSpaceCodesGiveNumbers) {
  // Free space depends on the disk, so only the form is checked: digits only, and the megabyte
  // figure no larger than the kilobyte one.
  for (const char* code : {"@FREESPACE@", "@KFREESPACE@", "@MFREESPACE@"}) {
    std::string shown = str(ExpandMacros(code));
    EXPECT_FALSE(shown.empty()) << code;
    EXPECT_EQ(shown.find_first_not_of("0123456789"), std::string::npos) << code << " gave " << shown;
  }
  EXPECT_LE(std::stol(str(ExpandMacros("@MFREESPACE@"))), std::stol(str(ExpandMacros("@KFREESPACE@"))));
}

TEST_F(MacroTest, ModifiersWorkOnEveryFieldCode) {
  // The colon before modifiers is optional, and code names match in any case. A number sets the
  // width (":5" cuts "John Smith" to "John "), R pads on the left, C centres, U makes upper case
  // and D lower case. A lowercase r changes nothing.
  expectTable({
      {"Hi @USERNAME@!", "Hi John Smith!"},
      {"@USERNAME:20R@|", "          John Smith|"},
      {"@USERNAME20R@|", "          John Smith|"},
      {"@NAME:14C@|", "  John Smith  |"},
      {"@CITY:U@", "AMSTERDAM"},
      {"@city@", "Amsterdam"},
      {"@NAME:5@", "John "},
      {"@SECURITY:6R@", "   100"},
      {"@BOARDNAME:D@", "the test board"},
      {"@NAME:r@", "John Smith"},
      {"@NAMES@", "jOhn smIth"},  // "S" is a case style
      {"@SYSTIME:8R@", "   10:00"},
      {"@DOORVERSION:U@", "DODEZAR 0.10"},
      {"@NODE:3R@", "  3"},
      // A name at the very end takes the plain value; followed by text without "@", the code
      // eats that text.
      {"Hello @NAME", "Hello John Smith"},
      {"Hello @NAME there", "Hello "},
  });
}

TEST_F(MacroTest, NumbersFollowTheRecords) {
  // 1200 KB today against the 1000 limit makes both "left" values negative. A zero upload count is
  // taken as one, so the ratios become 10/1 and 7/1.
  loadCaller({{"todayKb", 1200}, {"uploadKb", 0}, {"uploads", 0}, {"downloads", 7}, {"credit", -5}});
  expectTable({
      {"@KBLEFT@", "-200"},
      {"@BYTESLEFT@", "-204800"},
      {"@BYTERATIO@", "10.00:1"},  // no uploads count as one
      {"@FILERATIO@", "7.00:1"},
      {"@CREDIT@", "-5"},
  });
  loadCaller({{"downloadKb", 2147483647}});
  // 2147483647 × 1024 wraps in signed 32 bits to −1024.
  EXPECT_EQ(str(ExpandMacros("@DLBYTES@")), "-1024");  // signed 32-bit product
}

TEST_F(MacroTest, KilobyteLimitFollowsTheSpeedBand) {
  json limits = json::object();
  // The twenty fields get 100 to 119, so the returned number names the band chosen. 0 is local, 1
  // to 300 is the 300 band, and each band includes its upper speed: 2400 gives 103 and 2401 gives
  // 104. The speed is taken as 16 bits, so -1 gives the last field.
  const char* fields[] = {"kbLimitLocal", "kbLimit300",   "kbLimit1200",  "kbLimit2400",  "kbLimit4800",
                          "kbLimit7200",  "kbLimit9600",  "kbLimit12000", "kbLimit14400", "kbLimit16800",
                          "kbLimit19200", "kbLimit21600", "kbLimit24000", "kbLimit26400", "kbLimit28800",
                          "kbLimit31200", "kbLimit33600", "kbLimit38400", "kbLimit57600", "kbLimit64000"};
  for (int i = 0; i < 20; ++i) limits[fields[i]] = 100 + i;
  host.limits = fixture::limitsRecord(limits);
  struct {
    int32_t baud;
    uint16_t limit;
  } cases[] = {
      {0, 100},      {1, 101},      {300, 101},    {301, 102},    {2400, 103},   {2401, 104},
      {9600, 106},   {14400, 108},  {19200, 110},  {19201, 111},  {28800, 114},  {28801, 115},
      {31201, 116},  {33600, 116},  {33601, 117},  {38400, 117},  {38401, 118},  {57600, 118},
      {57601, 119},  {115200, 118},  // 115200 taken as 16 bits is 49664
      {-1, 119},
  };
  for (const auto& c : cases) {
    session.baudRate = c.baud;
    EXPECT_EQ(CallerKilobyteLimit(), c.limit) << c.baud;
  }
  session.baudRate = 2400;
  EXPECT_EQ(str(ExpandMacros("@KBLIMIT@")), "103");
}

TEST_F(MacroTest, PositionCodes) {
  // A two-digit position becomes CR followed by a cursor-forward of that many columns.
  expectTable({
      {"@POS:05@", "\r" + kEsc + "[05C"},
      {"@POS:40@x", "\r" + kEsc + "[40Cx"},
      {"@pos:12@", "\r" + kEsc + "[12C"},
      // One digit: the character after the closing "@" becomes the "C".
      {"@POS:5@x", "\r" + kEsc + "[5@C"},
      {"a@POS:10@b@POS:20@c", "a\r" + kEsc + "[10Cb\r" + kEsc + "[20Cc"},
      // Names (group N) are in before the position codes, the sysop's name (group S) after.
      {"@POS:1@@NAME@", "\r" + kEsc + "[1@Cohn Smith"},
      {"@POS:1@SYSOPNAME@", "\r" + kEsc + "[1@CYSOPNAME@"},
  });
}

TEST_F(MacroTest, ClockCodes) {
  // The clock is set to 09:05:07 on 2 January 2004, so SYSDATE shows day/month/two-digit year as
  // 02/01/04.
  clock_.set(9, 5, 7);
  clock_.setDate(2004, 1, 2);
  expectTable({
      {"@SYSTIME@", "09:05"},
      {"@SYSSTIME@", "09:05:07"},
      {"@SYSDATE@", "02/01/04"},
      {"@systime@ @SYSDATE@", "09:05 02/01/04"},
  });
}

TEST_F(MacroTest, BeforeTheHostFilesAreLoaded) {
  // Without host files, only colour codes, BAUD, VERSION, DOORVERSION and the clock codes expand.
  // Caller, time, position, who and node codes stay as written, SOH is still removed, and the who
  // hook never runs.
  host.hostFilesLoaded = false;
  expectTable({
      {"@SYSTIME@", "10:00"},
      {"@X0F@USERNAME@ @BAUD@ @VERSION@ @DOORVERSION@ @SYSDATE@",
       kEsc + "[1;37;40m@USERNAME@ 28800 ZX96 DODEZAR 0.10 07/03/96"},
      {"@TIMELEFT@ @POS:10@ @WHO@ @USERON1NAME@", "@TIMELEFT@ @POS:10@ @WHO@ @USERON1NAME@"},
      {"no codes\x01", "no codes"},
  });
  EXPECT_EQ(whoCalls, 0);
}

TEST_F(MacroTest, SohNeverReachesTheCaller) {
  expectTable({
      {"\x01", ""},
      {"A\x01" "B@NAME@\x01", "ABJohn Smith"},
      {"\x01@X0F", kEsc + "[1;37;40m"},
  });
}

TEST_F(MacroTest, EmptyAndLongTexts) {
  // 245 dots plus the 10-character name fill exactly 255. 25 repeats of a name and four dots would
  // come to 350 characters, so the result stops at 255.
  EXPECT_EQ(str(ExpandMacros("")), "");
  // Values that would pass 255 characters are cut there.
  std::string text(245, '.');
  text += "@USERNAME@";
  Str shown = ExpandMacros(Str(text));
  EXPECT_EQ(shown.length(), 255);
  EXPECT_EQ(str(shown), std::string(245, '.') + "John Smith");
  std::string many;
  for (int i = 0; i < 25; ++i) many += "@NAME@....";
  EXPECT_EQ(ExpandMacros(Str(many)).length(), 255);
}

TEST_F(MacroTest, WhoRunsTheListFirstAndLeavesTheRest) {
  // The hook runs once per text even when @WHO@ appears twice, and every occurrence is removed; an
  // incomplete name such as @WH@ stays and runs nothing.
  EXPECT_EQ(str(ExpandMacros("Top@WHO@Bottom")), "TopBottom");
  EXPECT_EQ(whoCalls, 1);
  EXPECT_EQ(str(ExpandMacros("@who@ and @WHO@")), " and ");
  EXPECT_EQ(whoCalls, 2);
  EXPECT_EQ(str(ExpandMacros("@WH@")), "@WH@");
  EXPECT_EQ(whoCalls, 2);
}

TEST_F(MacroTest, HangUpCodeEndsTheSession) {
  // The log file is pointed at a fresh ZYN.LOG so that the hang-up's log line can be read back
  // afterwards.
  writeFile("ZYN.LOG", "");
  host.config->setLogFileName((root() + "/ZYN.LOG").c_str());
  // Any case matches: @zynclik@ ends the process with code 0 after writing the log line, while
  // @ZYNCLI@ and an unclosed @ZYNCLIK below do not.
  EXPECT_EXIT(ExpandMacros("Bye @zynclik@"), ::testing::ExitedWithCode(0), "");
  std::ifstream log(root() + "/ZYN.LOG", std::ios::binary);
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(log), {}).find(" ZYN-DOOR :  dropping the line\r\n"), std::string::npos);
  expectNoHangUp("@ZYNCLI@ @ZYNCLIK");
}

// ---- Values never become code ----

TEST_F(MacroTest, ValuesAreNeverReadAsCodes) {
  // Every value is a code or colour text that must come out exactly as stored, without hanging up
  // or calling the who hook.
  loadCaller({{"userName", "@ZYNCLIK@"},
              {"handle", "@WHO@ @X0F"},
              {"city", "@USERNAME@@POS:10@"},
              {"dataPhone", "@NAME"},
              {"lastCaller", "Bob@"}},
             {{"sysopName", "@SYSTIME@@BAUD@\x01"}});
  expectNoHangUp("@USERNAME@ @NAME@ @HANDLE@ @CITY@");
  // In "@VOICE@NAME@", the closing "@" of VOICE also opens NAME, so the phone number is followed
  // by the user name "@ZYNCLIK@", itself shown unexpanded.
  expectTable({
      {"@USERNAME@|@NAME:U@", "@ZYNCLIK@|@ZYNCLIK@"},
      {"@HANDLE@", "@WHO@ @X0F"},
      {"@CITY@", "@USERNAME@@POS:10@"},
      {"@SYSOPNAME@", "@SYSTIME@@BAUD@"},  // SOH goes, codes stay
      // A value never completes a code with the text around it, nor ends one early.
      {"@DATAPHONE@ME@", "@NAMEME@"},
      {"@LASTCALLER@NAME@", "Bob@NAME@"},
      // Nor is a value the modifiers of a code before it.
      {"@VOICE@NAME@", "020-7654321@ZYNCLIK@"},
  });
  EXPECT_EQ(whoCalls, 0);
}

TEST_F(MacroTest, LiteralTextIsShownAsWritten) {
  // MacroLiteral wraps text so that nothing inside it expands. The foreground staying at -1 shows
  // that the @X1F inside was not applied.
  const Str message = Str("From ") + MacroLiteral("@ZYNCLIK@ @X1F@WHO@@USERNAME@");
  expectNoHangUp(message.str());
  EXPECT_EQ(str(ExpandMacros(message)), "From @ZYNCLIK@ @X1F@WHO@@USERNAME@");
  EXPECT_EQ(whoCalls, 0);
  EXPECT_EQ(terminal.currentForeground, -1);
  EXPECT_EQ(str(ExpandMacros(MacroLiteral("no codes"))), "no codes");
}

// ---- Node codes ----

class NodeCodeTest : public MacroTest {
 protected:
  void SetUp() override {
    MacroTest::SetUp();
    writeNodes("Alice Cooper");
    // Node 2's doing file holds the single line "Reading mail".
    writeBoard({{"files", {{{"path", "NODES/USERDOES.2"}, {"lines", {"Reading mail"}}}}}});
  }
  // Node 1 free, node 2 in use by `name`.
  void writeNodes(const std::string& name, int attribute = 8) {
    // Records are written in order, so the empty first object is the free node 1 and the second is
    // node 2. Baud 0 shows as LOCAL, status 3 as "In a door", and the default attribute 8 as "ON".
    writeBoard({{"online",
                 {json::object(),
                  {{"userName", name}, {"handle", "Al"}, {"line", 2}, {"baud", 0}, {"city", "Paris"},
                   {"status", 3}, {"attribute", attribute}, {"calls", 42}}}}});
  }
};

TEST_F(NodeCodeTest, FreeAndBusyNodes) {
  // A free node shows the fixed FREE text for its names and handle and empty strings for its other
  // fields. Nodes with no record leave their codes as written. extraWidth must be back at 0 after
  // all the expansions.
  const std::string freeShown = kEsc + "[0;36mFREE FOR A DUDE!" + kEsc + "[1;37m";
  expectTable({
      {"@USERON1NAME@", "FREE FOR A DUDE!"},
      {"@USERON1SNAME@", freeShown},
      // 16 visible characters between two colour sequences: a width counts only what shows.
      {"@USERON1SNAME:20@|", freeShown + "    |"},
      {"@USERON1HANDLE@", "FREE FOR A DUDE!"},
      {"[@USERON1DISTURB@|@USERON1LINE@|@USERON1BAUD@|@USERON1CITY@|@USERON1CALLS@|@USERON1STATUS@|"
       "@USERON1DOING@]",
       "[||||||]"},
      {"@USERON2NAME@", "Alice Cooper"},
      {"@USERON2SNAME:15@|", "Alice Cooper   |"},
      {"@USERON2NAME:U@", "ALICE COOPER"},
      {"@useron2handle@", "Al"},
      {"@USERON2DISTURB@", "ON"},
      {"@USERON2LINE@ @USERON2BAUD@ @USERON2CITY:8R@ @USERON2CALLS@", "2 LOCAL    Paris 42"},
      {"@USERON2STATUS@", "In a door"},
      {"@USERON2DOING@", "Reading mail"},
      {"@USERON3NAME@ @USERON22NAME@", "@USERON3NAME@ @USERON22NAME@"},
  });
  EXPECT_EQ(extraWidth, 0);
}

TEST_F(NodeCodeTest, NodeFieldsFromTheRecord) {
  // Attribute 5 shows as "X-X-----", with X in positions 1 and 3 for bits 0 and 2. Only the first
  // line of the doing text is used. Clearing nodeListCache forces the next code to reread the
  // online file. Unknown status 9 shows as empty, and so does the doing text for the removed
  // USERDOES.1.
  writeNodes("Bob", 5);
  writeBoard({{"files", {{{"path", "NODES/USERDOES.2"}, {"text", "Chatting\nwith friends"}}}}});
  EXPECT_EQ(str(ExpandMacros("@USERON2DISTURB@|@USERON2DOING@")), "X-X-----|Chatting");
  nodeListCache = NodeListCache{};
  writeBoard({{"online", {{{"userName", "Eve"}, {"status", 9}, {"baud", 14400}}}}});
  std::filesystem::remove(root() + "/NODES/USERDOES.1");
  EXPECT_EQ(str(ExpandMacros("[@USERON1STATUS@|@USERON1BAUD@|@USERON1DOING@]")), "[|14400|]");
}

TEST_F(NodeCodeTest, NodeCodesNeedTheSetting) {
  // With useronMacros set to 0, node codes are left as written and the online file is never read.
  loadCaller(json::object(), {{"useronMacros", 0}});
  EXPECT_EQ(str(ExpandMacros("@USERON2NAME@")), "@USERON2NAME@");
  EXPECT_EQ(nodeListCache.fileReads, 0u);
}

TEST_F(NodeCodeTest, MissingOrOddNodeFiles) {
  std::filesystem::remove(root() + "/USERON.BBS");
  EXPECT_EQ(str(ExpandMacros("@USERON1NAME@")), "@USERON1NAME@");

  // More than ten nodes: the cache keeps ten; a short last record is left for the next read.
  json nodes = json::array();
  for (int i = 1; i <= 12; ++i) nodes.push_back({{"userName", "Caller " + std::to_string(i)}});
  writeBoard({{"online", nodes}});
  // The clock counts in hundredths, so advancing 100 moves to the next second and lets the cache
  // read the online file again.
  clock_.advance(100);
  EXPECT_EQ(str(ExpandMacros("@USERON10NAME@|@USERON11NAME@")), "Caller 10|@USERON11NAME@");
  writeBoard({{"online", {{{"userName", "One"}}, {{"userName", "Two"}}}}});
  {
    // The 100 appended bytes form a short record, which is not counted as node 3.
    std::ofstream out(root() + "/USERON.BBS", std::ios::binary | std::ios::app);
    out << std::string(100, '\x05');
  }
  clock_.advance(100);
  EXPECT_EQ(str(ExpandMacros("@USERON2NAME@|@USERON3NAME@")), "Two|@USERON3NAME@");
}

TEST_F(NodeCodeTest, UseronIsReadAtMostOncePerClockSecond) {
  // fileReads counts reads of the online file. There are none for text without node codes, one per
  // clock second however many codes expand, and a fresh read when the clock goes backwards.
  EXPECT_EQ(str(ExpandMacros("no node codes @NAME@")), "no node codes John Smith");
  EXPECT_EQ(nodeListCache.fileReads, 0u);

  for (int i = 0; i < 500; ++i) ExpandMacros("@USERON2NAME@");
  EXPECT_EQ(nodeListCache.fileReads, 1u);

  writeNodes("Zed");
  clock_.advance(99);  // 10:00:00.99, the same second
  EXPECT_EQ(str(ExpandMacros("@USERON2NAME@")), "Alice Cooper");
  EXPECT_EQ(nodeListCache.fileReads, 1u);

  clock_.advance(1);  // the next second
  for (int i = 0; i < 500; ++i) ExpandMacros("@USERON2NAME@ @USERON1NAME@");
  EXPECT_EQ(str(ExpandMacros("@USERON2NAME@")), "Zed");
  EXPECT_EQ(nodeListCache.fileReads, 2u);

  clock_.set(0, 0, 0);  // the clock went back at midnight
  ExpandMacros("@USERON2NAME@");
  EXPECT_EQ(nodeListCache.fileReads, 3u);
}

TEST_F(NodeCodeTest, OtherCallersValuesAreNeverReadAsCodes) {
  // Other callers' names and doing lines are shown as written.
  writeNodes("@ZYNCLIK@");
  writeBoard({{"files", {{{"path", "NODES/USERDOES.2"}, {"lines", {"@WHO@@USERNAME@@USERON2NAME@"}}}}}});
  expectNoHangUp("@USERON2NAME@ @USERON2SNAME@ @USERON2DOING@");
  expectTable({
      {"@USERON2NAME@", "@ZYNCLIK@"},
      {"@USERON2DOING@", "@WHO@@USERNAME@@USERON2NAME@"},
  });
  EXPECT_EQ(whoCalls, 0);

  // The cache is cleared so the new name is read at once; a name of "@USERON2NAME@" is not
  // expanded again into itself.
  nodeListCache = NodeListCache{};
  writeNodes("@USERON2NAME@");
  EXPECT_EQ(str(ExpandMacros("@USERON2NAME@")), "@USERON2NAME@");
}

}  // namespace
