// The host's files: a board written by the fixture writer, the path rules, the limits, the area
// names, the two fatal reports, the commit, and a table of missing, short and garbled files.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "menu/program.h"
#include "platform/console.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_idle.h"
#include "platform/files.h"
#include "platform/idle.h"
#include "platform/process.h"
#include "session/session.h"
#include "support/record_bytes.h"
#include "tools/fixture/fixture.h"

namespace {

namespace fs = std::filesystem;
using fixture::json;

// Thrown by the installed exit handler so a test can unwind out of a fatal path and read the exit
// code.
struct ProgramExit {
  int code;
};
// Thrown by the runtime-error handler. It is not caught by exitCodeOf, so a test that expects it
// must catch it itself.
struct RuntimeFailure {
  int code;
  std::string place;
};

// Never returns normally. It is installed through a cast to platform::ExitHandler in SetUp.
[[noreturn]] void throwExit(int code) { throw ProgramExit{code}; }
void throwRuntime(int code, const char* place) { throw RuntimeFailure{code, place}; }

// A caller in a local session: the host directory (RA) is <root>/board, the session runs in
// <root>/node, and drive C: is <root>.
class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zyn-hostfiles-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    board = root / "board";
    node = root / "node";
    fs::create_directories(board);
    fs::create_directories(node);
    oldDir = fs::current_path();
    fs::current_path(node);
    setenv("RA", board.c_str(), 1);
    setenv("ZYN_DRIVE_C", root.c_str(), 1);
    // The clock is set to 10:00:00 before startSupervisionClocks, so commits in a test without
    // other clock changes stamp "10:00".
    clock.set(10, 0, 0);
    platform::setClock(&clock);
    platform::setIdle(&idle);
    platform::setExitHandler(reinterpret_cast<platform::ExitHandler>(&throwExit));
    platform::setRuntimeErrorHandler(&throwRuntime);
    platform::consoleReset();
    // Layers are reset before initSessionCore, so each test starts from a freshly initialised
    // session core.
    resetAllLayers();
    initSessionCore();
    session.localMode = true;
    session.baudRate = 0;
    session.comPort = 0;
    startSupervisionClocks();
  }

  // The old working directory is restored before the temp tree is removed, and removal errors are
  // ignored.
  void TearDown() override {
    resetAllLayers();
    fs::current_path(oldDir);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    unsetenv("RA");
    unsetenv("ZYN_DRIVE_C");
    platform::setClock(nullptr);
    platform::setIdle(nullptr);
    platform::setExitHandler(nullptr);
    platform::setRuntimeErrorHandler(nullptr);
  }

  // A small board: three limits, two areas of each kind with an index that swaps them.
  static json boardDescription() {
    // The exit-info file path is relative to the board, so it lands in node. Area 1 and group 2
    // are stored, and index [2, 1] sends area 1 to record 2 ("Uploads", "Notices").
    return json::parse(R"({
      "config": {"menuPath": "C:\\BOARD\\MENUS\\", "textPath": "C:\\BOARD\\TEXT\\",
                 "nodeDirectory": "C:\\BOARD\\NODES", "inactivitySeconds": 300,
                 "statusForeground": 14, "statusBackground": 1, "boardName": "The Quiet Harbour"},
      "exitInfo": {"file": "../node/EXITINFO.BBS", "userName": "Alma Quill Bright", "security": 50,
                   "language": 0, "minutesLeftField": 45, "statusPage": 2, "baudRate": 0,
                   "fileArea": 1, "fileGroup": 2, "msgArea": 1, "msgGroup": 2, "menuStack": ["MAIN"]},
      "limits": [{"limitsSecurity": 10, "dailyMinutes": 20}, {"limitsSecurity": 50, "dailyMinutes": 60},
                 {"limitsSecurity": 100, "dailyMinutes": 90}],
      "fileAreas": {"areas": [{"name": "Archive", "text2": "ARCHIVE"}, {"name": "Uploads", "text2": "UPLOADS"}],
                    "index": [2, 1]},
      "fileGroups": {"areas": [{"name": "Local files"}, {"name": "Shared files"}]},
      "msgAreas": {"areas": [{"name": "Harbour talk"}, {"name": "Notices"}], "index": [2, 1]},
      "msgGroups": {"areas": [{"name": "Local echo"}, {"name": "Wider echo"}]}
    })");
  }

  void writeBoard(const json& d) { fixture::writeBoard(d, board); }

  // Writes the bytes exactly, replacing any previous contents.
  void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
  std::string get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Exit code of fn, -1 when it returned.
  int exitCodeOf(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const ProgramExit& e) {
      return e.code;
    }
    return -1;
  }

  // Builds the 80 characters of a screen row from the character byte of each cell.
  std::string screenRow(int row) {
    std::string s;
    for (int c = 1; c <= 80; ++c) s += static_cast<char>(platform::textScreen().cells[platform::cellOffset(c, row)]);
    return s;
  }
  // The attribute byte sits right after the character byte of the cell.
  uint8_t attributeAt(int column, int row) {
    return platform::textScreen().cells[platform::cellOffset(column, row) + 1];
  }

  // A file shorter than SessionRecord::kSize fails the size check and fills only the bytes it has.
  SessionRecord exitInfoOnDisk() {
    SessionRecord r;
    std::string bytes = get(node / "EXITINFO.BBS");
    EXPECT_EQ(bytes.size(), SessionRecord::kSize);
    std::copy(bytes.begin(), bytes.begin() + std::min(bytes.size(), SessionRecord::kSize), r.raw);
    return r;
  }

  fs::path root, board, node, oldDir;
  platform::FakeClock clock;
  platform::FakeIdle idle{clock};
};

TEST_F(HostFilesTest, LoadsABoardWrittenByTheFixtureWriter) {
  writeBoard(boardDescription());
  // Static so the captureless hook lambda can set it; it is reset first because it outlives the
  // test.
  static bool reloadCleared;
  reloadCleared = false;
  sessionHooks().clearMenuReload = [] { reloadCleared = true; };
  loadHostFiles();

  ASSERT_TRUE(host.hostFilesLoaded);
  EXPECT_TRUE(reloadCleared);
  EXPECT_EQ(host.config->menuPath(), "C:\\BOARD\\MENUS\\");
  EXPECT_EQ(host.config->boardName(), "The Quiet Harbour");
  EXPECT_EQ(host.exitInfo->userName(), "Alma Quill Bright");
  EXPECT_EQ(host.exitInfo->language(), 1);  // 0 means the first language
  EXPECT_EQ(host.userFirstName, "Alma");
  EXPECT_EQ(host.userLastName, "Quill Bright");
  EXPECT_EQ(host.dailyMinutes, 60);
  EXPECT_EQ(host.limitsSecurity, 50);
  // The indexes of file areas and message areas swap records 1 and 2; the groups have none swapped.
  EXPECT_EQ(host.fileAreaName, "Uploads");
  EXPECT_EQ(host.fileAreaText2, "UPLOADS");
  EXPECT_EQ(host.fileGroupName, "Shared files");
  EXPECT_EQ(host.msgAreaName, "Notices");
  EXPECT_EQ(host.msgGroupName, "Wider echo");
  EXPECT_EQ(session.baudRate, 0);
  // The status line shows the stored page in the configured colours.
  EXPECT_EQ(host.exitInfo->statusPage(), 2);
  // The status attribute is the foreground plus 16 times the background: 14 + 16 = 30.
  EXPECT_EQ(attributeAt(1, 25), 14 + 16 * 1);
  EXPECT_EQ(screenRow(25).substr(0, 2), "T:");
  // No runner list yet: one with twenty empty lines is made.
  std::string vorive = get(board / "VORIVE.CFG");
  // 1600 bytes are 20 lines of 80; a zero length byte at each line start makes every line empty.
  ASSERT_EQ(vorive.size(), 1600u);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(vorive[static_cast<size_t>(k) * 80], '\0');
}

TEST_F(HostFilesTest, DemoBoardLoads) {
  fs::path source = fs::path(ZYN_SOURCE_DIR) / "demo";
  fixture::writeBoard(fixture::readDescription(source / "board.json"), board, source);
  // The demo board keeps EXITINFO.BBS with the board, but the loader reads it from the current
  // directory, so it is copied into node.
  fs::copy_file(board / "EXITINFO.BBS", node / "EXITINFO.BBS");
  loadHostFiles();
  ASSERT_TRUE(host.hostFilesLoaded);
  EXPECT_EQ(host.userFirstName, "Juniper");
  EXPECT_EQ(host.dailyMinutes, 60);
  EXPECT_EQ(host.fileAreaName, "Tide tables and charts");
  EXPECT_EQ(host.fileAreaText2, "TIDES");
  EXPECT_EQ(host.msgGroupName, "Local talk");
  // Offset 80 is the second runner line, read as up to 79 characters after its length byte.
  EXPECT_EQ(records::getText(host.vorive, 1600, 80, 79), "/bin/sh");
}

TEST_F(HostFilesTest, RunnerListIsReadWhenPresent) {
  json d = boardDescription();
  d["runnerList"] = {"", "EDITOR.EXE NOTES.TXT"};
  writeBoard(d);
  loadHostFiles();
  EXPECT_EQ(records::getText(host.vorive, 1600, 80, 79), "EDITOR.EXE NOTES.TXT");
}

TEST_F(HostFilesTest, RunnerListThatCannotBeCreatedTakesTheRuntimeErrorPath) {
  writeBoard(boardDescription());
  // A copy of CONFIG.RA in node lets the config load while RA points to a directory that does not
  // exist, so VORIVE.CFG cannot be made there.
  fs::copy_file(board / "CONFIG.RA", node / "CONFIG.RA");
  setenv("RA", (root / "nowhere").c_str(), 1);
  try {
    loadHostFiles();
    FAIL() << "loadHostFiles returned";
  } catch (const RuntimeFailure& e) {
    EXPECT_NE(e.code, 0);
  }
}

// Any run of trailing backslashes in RA is reduced to one separator, and an unset RA leaves just a
// leading backslash.
TEST_F(HostFilesTest, HostDirectoryPathCollapsesDoubledBackslashes) {
  setenv("RA", "C:\\RA", 1);
  EXPECT_EQ(hostDirectoryPath("CONFIG.RA"), "C:\\RA\\CONFIG.RA");
  setenv("RA", "C:\\RA\\", 1);
  EXPECT_EQ(hostDirectoryPath("CONFIG.RA"), "C:\\RA\\CONFIG.RA");
  setenv("RA", "C:\\RA\\\\\\", 1);
  EXPECT_EQ(hostDirectoryPath("LIMITS.RA"), "C:\\RA\\LIMITS.RA");
  unsetenv("RA");
  EXPECT_EQ(hostDirectoryPath("VORIVE.CFG"), "\\VORIVE.CFG");
}

TEST_F(HostFilesTest, RaEndingInABackslashFindsTheSameFiles) {
  writeBoard(boardDescription());
  // Through ZYN_DRIVE_C, "C:\board\" names the same board directory as the absolute path.
  setenv("RA", "C:\\board\\", 1);
  loadHostFiles();
  EXPECT_EQ(host.dailyMinutes, 60);
  EXPECT_EQ(host.fileAreaName, "Uploads");
}

TEST_F(HostFilesTest, RaUnsetFindsConfigHereAndTheRestAtTheRootOfTheDrive) {
  json d = boardDescription();
  d["config"]["file"] = "../node/CONFIG.RA";
  // "../LIMITS.RA" relative to the board puts the limits file at root, the root of drive C:.
  d["limits"] = {{"file", "../LIMITS.RA"}, {"records", {{{"limitsSecurity", 0}, {"dailyMinutes", 33}}}}};
  writeBoard(d);
  unsetenv("RA");
  loadHostFiles();
  EXPECT_EQ(host.config->menuPath(), "C:\\BOARD\\MENUS\\");
  EXPECT_EQ(host.dailyMinutes, 33);
  EXPECT_TRUE(fs::exists(root / "VORIVE.CFG"));
  // With RA unset, the area files are looked for at the drive root, where none were written.
  EXPECT_EQ(host.fileAreaName, "");  // the area files live in the board, not at the root
}

TEST_F(HostFilesTest, ConfigInTheCurrentDirectoryComesFirst) {
  json d = boardDescription();
  writeBoard(d);
  d["config"]["boardName"] = "Node copy";
  // 6331 bytes is one whole config record; the copy in node wins over the board's own.
  put(node / "CONFIG.RA", std::string(reinterpret_cast<const char*>(fixture::configRecord(d["config"]).raw), 6331));
  loadHostFiles();
  EXPECT_EQ(host.config->boardName(), "Node copy");
}

TEST_F(HostFilesTest, CallerNamesSplitAtTheFirstSpace) {
  struct Case {
    const char* name;
    const char* first;
    const char* last;
  };
  // The text before the first space is the first name and all that follows it is the last name; a
  // name without a space has an empty last name.
  const Case cases[] = {
      {"Alma", "Alma", ""},
      {"Alma Bright", "Alma", "Bright"},
      {"Alma Quill Bright", "Alma", "Quill Bright"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    json d = boardDescription();
    d["exitInfo"]["userName"] = c.name;
    writeBoard(d);
    loadHostFiles();
    EXPECT_EQ(host.userFirstName, c.first) << c.name;
    EXPECT_EQ(host.userLastName, c.last) << c.name;
    closeHostFiles();
  }
}

TEST_F(HostFilesTest, LimitsTakeTheLastRecordNotAboveTheCallersLevel) {
  struct Case {
    uint16_t security;
    uint16_t minutes;
    uint16_t level;
  };
  // Levels 10, 50 and 100 give 20, 60 and 90 minutes.
  const Case cases[] = {{50, 60, 50}, {70, 60, 50}, {200, 90, 100}, {10, 20, 10}, {5, 0, 0}};
  for (const Case& c : cases) {
    // host is reset so that limits from the previous case cannot carry over.
    host = HostFiles{};
    json d = boardDescription();
    d["exitInfo"]["security"] = c.security;
    writeBoard(d);
    loadHostFiles();
    EXPECT_EQ(host.dailyMinutes, c.minutes) << "security " << c.security;
    EXPECT_EQ(host.limitsSecurity, c.level) << "security " << c.security;
    closeHostFiles();
  }
}

TEST_F(HostFilesTest, NoRecordForTheLevelKeepsTheEarlierLimitsButAMissingFileGivesNone) {
  json d = boardDescription();
  d["exitInfo"]["security"] = 200;
  writeBoard(d);
  loadHostFiles();
  EXPECT_EQ(host.dailyMinutes, 90);
  // The sysop lowers the level below every record: the earlier record stays.
  host.exitInfo->setSecurity(5);
  // The reload commits the changed security first, then finds no record at or below 5 and keeps
  // the 90 minutes from before.
  loadHostFiles();
  EXPECT_EQ(host.exitInfo->security(), 5);
  EXPECT_EQ(host.dailyMinutes, 90);
  fs::remove(board / "LIMITS.RA");
  // With LIMITS.RA gone, the limits are cleared rather than kept.
  loadHostFiles();
  EXPECT_EQ(host.dailyMinutes, 0);
  EXPECT_EQ(host.limitsSecurity, 0);
}

TEST_F(HostFilesTest, PartialLastLimitsRecordIsNotTaken) {
  writeBoard(boardDescription());
  LimitsRecord partial;
  partial.setLimitsSecurity(60);
  partial.setDailyMinutes(999);
  // Limits records are 80 bytes, so the first 160 bytes hold levels 10 and 50; the 40 added bytes
  // are half a record at level 60.
  std::string bytes = get(board / "LIMITS.RA").substr(0, 160);  // levels 10 and 50
  bytes.append(reinterpret_cast<const char*>(partial.raw), 40);
  put(board / "LIMITS.RA", bytes);
  loadHostFiles();  // the caller's level is 50
  host.exitInfo->setSecurity(70);
  // At security 70 the half record at level 60 would be the last one not above, but it is skipped
  // and level 50 holds.
  loadHostFiles();
  EXPECT_EQ(host.dailyMinutes, 60);
  EXPECT_EQ(host.limitsSecurity, 50);
}

TEST_F(HostFilesTest, AreaLookupFallsBackToTheNumberAndEmptiesNamesItCannotRead) {
  struct Case {
    const char* what;
    uint16_t fileArea;
    std::function<void(json&)> change;
    const char* name;
    const char* text2;
  };
  // An index is used only when it has an entry for the area; without one the area number picks the
  // data record itself. An index entry of 0 or past the data file, area 0 or a missing data file
  // empties the name and leaves text2 as it was.
  const Case cases[] = {
      {"area beyond the index uses the number itself", 2,
       [](json& d) { d["fileAreas"]["index"] = {2}; }, "Uploads", "UPLOADS"},
      {"no index file uses the number itself", 1,
       [](json& d) { d["fileAreas"]["indexFile"] = "other.rdx"; }, "Archive", "ARCHIVE"},
      {"index pointing past the data file empties the name", 1,
       [](json& d) { d["fileAreas"]["index"] = {7}; }, "", "before"},
      {"index naming record 0 empties the name", 1,
       [](json& d) { d["fileAreas"]["index"] = {0}; }, "", "before"},
      {"area 0 empties the name", 0, [](json&) {}, "", "before"},
      {"no data file empties the name", 1,
       [](json& d) { d["fileAreas"]["dataFile"] = "other.RA"; }, "", "before"},
  };
  for (const Case& c : cases) {
    // The whole board is rewritten each case so a file renamed in one case is gone in the next.
    fs::remove_all(board);
    json d = boardDescription();
    d["exitInfo"]["fileArea"] = c.fileArea;
    c.change(d);
    writeBoard(d);
    host = HostFiles{};
    host.fileAreaText2 = "before";  // kept when the file area cannot be read
    loadHostFiles();
    EXPECT_EQ(host.fileAreaName, c.name) << c.what;
    EXPECT_EQ(host.fileAreaText2, c.text2) << c.what;
    // The message area is read from its own files, so each file-area failure leaves it at
    // "Notices".
    EXPECT_EQ(host.msgAreaName, "Notices") << c.what;
    closeHostFiles();
  }
}

TEST_F(HostFilesTest, MissingExitInfoEndsOnTheLocalScreenOnly) {
  writeBoard(boardDescription());
  fs::remove(node / "EXITINFO.BBS");
  // Red-background text at row 5 is already on screen, so the checks show the report clears the
  // screen and writes from the top in white on black.
  platform::consoleSetAttribute(0x4E);
  platform::consoleWrite("something already on the screen");
  platform::consoleGotoXY(1, 5);
  // loadHostFiles ends through the exit handler with code 0 instead of returning.
  EXPECT_EQ(exitCodeOf(loadHostFiles), 0);
  const std::string message = "\xFE Error EXITINFO.BBS not found, ARE U STUPID ?!";
  EXPECT_EQ(screenRow(1), message + std::string(80 - message.size(), ' '));
  EXPECT_EQ(attributeAt(1, 1), 0x0F);
  EXPECT_NE(screenRow(2).find("EXITINFO.BBS: missing"), std::string::npos) << screenRow(2);
  EXPECT_EQ(screenRow(3), std::string(80, ' '));
  EXPECT_EQ(attributeAt(40, 3), 0x0F);  // cleared in white on black
  EXPECT_FALSE(host.hostFilesLoaded);
  EXPECT_EQ(host.config, nullptr);
  EXPECT_EQ(host.exitInfo, nullptr);
  // No EXITINFO.BBS is written back after the failed load.
  EXPECT_FALSE(fs::exists(node / "EXITINFO.BBS"));  // nothing written back
}

TEST_F(HostFilesTest, MissingConfigEndsOnTheLocalScreenAndWritesNothingBack) {
  writeBoard(boardDescription());
  fs::remove(board / "CONFIG.RA");
  // The node's EXITINFO.BBS must stay byte for byte as it was when CONFIG.RA is missing.
  std::string before = get(node / "EXITINFO.BBS");
  EXPECT_EQ(exitCodeOf(loadHostFiles), 0);
  const std::string message = "\xFE ZYN-DOOR : Error CONFIG.RA not found halting!";
  EXPECT_EQ(screenRow(1), message + std::string(80 - message.size(), ' '));
  EXPECT_EQ(attributeAt(1, 1), 0x0F);
  EXPECT_EQ(host.config, nullptr);
  EXPECT_EQ(host.exitInfo, nullptr);
  EXPECT_EQ(get(node / "EXITINFO.BBS"), before);
}

// The report names the true cause, on the local screen and for standard error after the exit.
TEST_F(HostFilesTest, FatalReportsSayWhatIsWrongWithTheFile) {
  struct Case {
    const char* what;
    const char* file;  // in the node's directory, or CONFIG.RA in both places
    std::function<void(const fs::path&)> spoil;
    std::string cause;
  };
  const auto remove = [](const fs::path& p) { fs::remove(p); };
  // 100 bytes is shorter than both record sizes, so both files count as too short.
  const auto shorten = [](const fs::path& p) { fs::resize_file(p, 100); };
  const auto directory = [](const fs::path& p) {
    fs::remove(p);
    fs::create_directory(p);
  };
  const auto unreadable = [](const fs::path& p) { fs::permissions(p, fs::perms::none); };
  std::vector<Case> cases = {
      {"missing", "EXITINFO.BBS", remove, "EXITINFO.BBS: missing"},
      {"short", "EXITINFO.BBS", shorten, "EXITINFO.BBS: too short (100 of 2363 bytes)"},
      {"a directory", "EXITINFO.BBS", directory, "EXITINFO.BBS: a directory, not a file"},
      {"short config", "CONFIG.RA", shorten, "CONFIG.RA: too short (100 of 6331 bytes)"},
  };
  // Root can read a file whatever its permissions, so the unreadable case is only added for other
  // users.
  if (geteuid() != 0) cases.push_back({"unreadable", "EXITINFO.BBS", unreadable, "EXITINFO.BBS: no permission to read it"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBoard(boardDescription());
    // Two reports are queued for standard error by each fatal load: the headline first, then the
    // cause.
    platform::clearPendingReports();
    const bool config = std::string(c.file) == "CONFIG.RA";
    c.spoil(config ? board / c.file : node / c.file);
    EXPECT_EQ(exitCodeOf(loadHostFiles), 0);
    EXPECT_NE((screenRow(2) + screenRow(3)).find(c.cause), std::string::npos) << screenRow(2) << screenRow(3);
    const std::vector<std::string>& reports = platform::pendingReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], config ? "\xFE ZYN-DOOR : Error CONFIG.RA not found halting!"
                                 : "\xFE Error EXITINFO.BBS not found, ARE U STUPID ?!");
    EXPECT_NE(reports[1].find(c.cause), std::string::npos) << reports[1];
    std::error_code ignored;
    // Permissions are restored and a directory standing in for the file is removed, so writeBoard
    // can write the next case; errors are ignored.
    fs::permissions(node / c.file, fs::perms::owner_all, fs::perm_options::add, ignored);
    if (fs::is_directory(node / c.file)) fs::remove(node / c.file);
  }
  platform::clearPendingReports();
}

// EXITINFO.BBS that cannot be written back (here a directory has taken its name): the failure
// is reported with its cause, and a reload keeps the session's values instead of the stale file.
TEST_F(HostFilesTest, AFailedWriteBackKeepsTheSessionsValues) {
  // Static so the captureless notice lambda can reach it.
  static std::vector<std::string> notices;
  notices.clear();
  platform::setFileNoticeHandler([](const std::string& text) { notices.push_back(text); });
  writeBoard(boardDescription());
  loadHostFiles();
  host.exitInfo->setSecurity(100);
  fs::remove(node / "EXITINFO.BBS");
  fs::create_directory(node / "EXITINFO.BBS");
  // The commit before the reload fails on the directory, so the reload keeps the in-memory
  // security of 100 instead of reading the file.
  loadHostFiles();
  EXPECT_TRUE(host.hostFilesLoaded);
  EXPECT_EQ(host.exitInfo->security(), 100);
  ASSERT_FALSE(notices.empty());
  EXPECT_NE(notices[0].find("EXITINFO.BBS not written: Is a directory"), std::string::npos) << notices[0];
  fs::remove(node / "EXITINFO.BBS");
  // With the directory gone, closing writes the session's values back, which exitInfoOnDisk
  // confirms.
  closeHostFiles();
  EXPECT_EQ(exitInfoOnDisk().security(), 100);
  platform::setFileNoticeHandler(nullptr);
}

TEST_F(HostFilesTest, ExitInfoGoneAfterAProgramEndsWithoutWritingThroughFreedRecords) {
  writeBoard(boardDescription());
  loadHostFiles();
  // The commit writes the record; the file is then removed while host.afterExternalProgram is set.
  commitSessionRecord();
  host.afterExternalProgram = true;
  fs::remove(node / "EXITINFO.BBS");
  // A record gone after an external program ends the session with code 0 and nothing is written
  // back.
  EXPECT_EQ(exitCodeOf(readSessionRecord), 0);
  EXPECT_FALSE(host.hostFilesLoaded);
  EXPECT_FALSE(fs::exists(node / "EXITINFO.BBS"));
}

TEST_F(HostFilesTest, CommitWritesTimeLeftUsedTodayAndTheStamp) {
  writeBoard(boardDescription());
  clock.set(9, 5, 0);
  startSupervisionClocks();
  loadHostFiles();  // 45 minutes left, 60 a day
  // The clock counts hundredths of a second, so this is 10 minutes 30 seconds.
  clock.advance(10 * 60 * 100 + 30 * 100);
  commitSessionRecord();
  SessionRecord r = exitInfoOnDisk();
  // 45 minutes left less 10 whole minutes gives 35; the part minute is not charged. 60 daily minus
  // 35 left gives 25 used.
  EXPECT_EQ(r.minutesLeftField(), 35);
  EXPECT_EQ(r.minutesUsedToday(), 25);
  EXPECT_EQ(r.commitTime(), "09:15");
  EXPECT_EQ(host.commitStamp, "09:15");
  // The count goes on from the value just stored.
  EXPECT_EQ(minutesLeft(), 35);
  clock.advance(60 * 100);
  EXPECT_EQ(minutesLeft(), 34);
}

// What the host left, and the two time fields ten and a half minutes later. The board's
// LIMITS.RA has levels 10, 50 and 100 (20, 60 and 90 minutes a day).
TEST_F(HostFilesTest, CommitKeepsTheTimeFieldsInTheirRanges) {
  struct Case {
    const char* name;
    int security;
    bool limitsFile;
    int left, used;  // as the host wrote them
    int leftAfter, usedAfter;
  };
  // In these rows the used field becomes the day's minutes less the minutes left, floored at 0,
  // only when a LIMITS.RA record's level equals the caller's security. Otherwise it stays as the
  // host wrote it. The minutes left drop by 10 and stop at 0.
  const Case cases[] = {
      {"no minutes left", 50, true, 0, 60, 0, 60},
      {"the most minutes left", 50, true, 65535, 0, 65525, 0},
      {"more used than the day has", 50, true, 45, 200, 35, 25},
      {"a record for the caller's level", 100, true, 45, 40, 35, 55},
      {"no record for the caller's level", 70, true, 45, 200, 35, 200},
      {"every record above the caller's level", 5, true, 45, 7, 35, 7},
      {"no LIMITS.RA", 50, false, 45, 7, 35, 7},
      {"time overrun with a record", 50, true, 5, 55, 0, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json d = boardDescription();
    d["exitInfo"]["security"] = c.security;
    d["exitInfo"]["minutesLeftField"] = c.left;
    d["exitInfo"]["minutesUsedToday"] = c.used;
    if (!c.limitsFile) d.erase("limits");
    // LIMITS.RA is removed first so the case without limits does not see the previous case's file.
    fs::remove(board / "LIMITS.RA");
    writeBoard(d);
    host = HostFiles{};
    startSupervisionClocks();
    loadHostFiles();
    // The expected record starts as the loaded record, so only the commit fields differ from it.
    SessionRecord expected = *host.exitInfo;  // as read (language 0 made 1)
    clock.advance(10 * 60 * 100 + 30 * 100);
    commitSessionRecord();
    expected.setMinutesLeftField(static_cast<uint16_t>(c.leftAfter));
    expected.setMinutesUsedToday(static_cast<int16_t>(c.usedAfter));
    expected.setCommitTime(host.commitStamp);
    EXPECT_TRUE(record_bytes::sameBytes(get(node / "EXITINFO.BBS"), record_bytes::bytesOf(expected)));
    closeHostFiles();
  }
}

TEST_F(HostFilesTest, CommittedUnchangedRecordRoundTripsApartFromTheCommitFields) {
  // Random bytes everywhere, length bytes of 255 included; only the language is a valid one.
  std::mt19937 random(1996);
  SessionRecord original;
  for (uint8_t& b : original.raw) b = static_cast<uint8_t>(random());
  original.setLanguage(3);
  put(node / "EXITINFO.BBS", std::string(reinterpret_cast<const char*>(original.raw), SessionRecord::kSize));
  json d = boardDescription();
  d.erase("exitInfo");
  writeBoard(d);
  loadHostFiles();
  closeHostFiles();
  SessionRecord written = exitInfoOnDisk();
  auto isCommitField = [](size_t i) {
    // Bytes 1293-1294 hold the minutes left and 1307-1312 the counted commit time (length plus
    // five characters); 721-722 is the third field the commit may rewrite.
    return (i >= 721 && i < 723) || (i >= 1293 && i < 1295) || (i >= 1307 && i < 1313);
  };
  for (size_t i = 0; i < SessionRecord::kSize; ++i) {
    if (!isCommitField(i)) {
      ASSERT_EQ(written.raw[i], original.raw[i]) << "byte " << i;
    }
  }
  // No time has passed since the load, so the minutes left come back unchanged.
  EXPECT_EQ(written.minutesLeftField(), original.minutesLeftField());
  EXPECT_EQ(written.commitTime(), "10:00");
  EXPECT_FALSE(host.hostFilesLoaded);
  EXPECT_EQ(host.exitInfo, nullptr);
}

TEST_F(HostFilesTest, ProgramThatLeftTheRecordAloneIsChargedItsMinutes) {
  writeBoard(boardDescription());
  loadHostFiles();
  commitSessionRecord();  // 45 left at 10:00
  host.afterExternalProgram = true;
  // Seven minutes pass while the external program runs and leaves the record as committed.
  clock.advance(7 * 60 * 100);
  readSessionRecord();
  EXPECT_FALSE(host.afterExternalProgram);
  // 45 minutes left at the commit less 7 minutes away gives 38.
  EXPECT_EQ(minutesLeft(), 38);
}

TEST_F(HostFilesTest, ProgramThatRewroteTheRecordStartsTheCountAnew) {
  writeBoard(boardDescription());
  loadHostFiles();
  commitSessionRecord();
  host.afterExternalProgram = true;
  clock.advance(7 * 60 * 100);
  SessionRecord other = exitInfoOnDisk();
  // The record is rewritten with 20 minutes and a new stamp, as another program would leave it.
  other.setMinutesLeftField(20);
  other.setCommitTime("10:06");
  put(node / "EXITINFO.BBS", std::string(reinterpret_cast<const char*>(other.raw), SessionRecord::kSize));
  readSessionRecord();
  // The count starts again from the record's 20 minutes, with lastActivity set to the commit
  // moment, so two minutes later 18 are left.
  EXPECT_EQ(minutesLeft(), 20);
  EXPECT_EQ(supervision.lastActivity, supervision.commitMoment);
  clock.advance(2 * 60 * 100);
  EXPECT_EQ(minutesLeft(), 18);
}

TEST_F(HostFilesTest, ExitInfoThatCannotBeWrittenKeepsTheOldFileAndTheSessionGoesOn) {
  writeBoard(boardDescription());
  loadHostFiles();
  std::string before = get(node / "EXITINFO.BBS");
  // A file size limit makes the write of the new file fail part way.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // SIGXFSZ is ignored so going over the size limit makes the write fail instead of ending the
  // process.
  signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // 100 bytes is less than one 2363-byte record, so the write stops part way.
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  clock.advance(5 * 60 * 100);
  commitSessionRecord();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  // The old file stays as it was while the in-memory record has the new 45 - 5 = 40 minutes.
  EXPECT_EQ(get(node / "EXITINFO.BBS"), before);
  EXPECT_EQ(host.exitInfo->minutesLeftField(), 40);
  EXPECT_TRUE(host.hostFilesLoaded);
  closeHostFiles();
  // With the limit lifted, closing writes the 40 minutes out.
  EXPECT_EQ(exitInfoOnDisk().minutesLeftField(), 40);
}

TEST_F(HostFilesTest, ReloadCommitsBeforeReading) {
  writeBoard(boardDescription());
  loadHostFiles();
  host.exitInfo->setSecurity(100);
  // The reload writes security 100 before reading, so the reread record has it and the level-100
  // limit gives 90 minutes.
  loadHostFiles();
  EXPECT_EQ(host.exitInfo->security(), 100);
  EXPECT_EQ(host.dailyMinutes, 90);
}

// ---- Bad files: each is handled as a missing or short file, never read past its end.

std::string repeat(size_t n, char c) { return std::string(n, c); }
// The same seed always gives the same bytes.
std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

enum class Outcome { Fatal, Loads };

// One case of the failure table: which file to spoil, with what, and whether the load must end
// fatally or succeed.
struct BadFile {
  const char* file;      // under the board, or "node/..." for the session's directory
  const char* what;
  std::string contents;  // "<missing>" removes the file
  Outcome outcome;
  std::function<void()> check;  // after a load
};

// Each case starts from a fresh board, spoils one file and loads. Fatal cases end with code 0 and
// a report on row 1, and the rest load with every shown text inside its field. In the table,
// EXITINFO.BBS needs 2363 bytes and CONFIG.RA 6331; one byte fewer is fatal, while oversized files
// load. Index files too short to hold an entry fall back to the area number.
TEST_F(HostFilesTest, BadFilesAreHandledAsTheFailureTableSays) {
  const std::string missing = "<missing>";
  const std::vector<BadFile> cases = {
      {"node/EXITINFO.BBS", "missing", missing, Outcome::Fatal, nullptr},
      {"node/EXITINFO.BBS", "empty", "", Outcome::Fatal, nullptr},
      {"node/EXITINFO.BBS", "short", repeat(2362, 'x'), Outcome::Fatal, nullptr},
      {"node/EXITINFO.BBS", "oversized", repeat(5000, '\xFF'), Outcome::Loads,
       [] {
         EXPECT_EQ(host.exitInfo->userName().length(), 35);
         EXPECT_EQ(host.exitInfo->commitTime().length(), 5);
         EXPECT_EQ(host.exitInfo->menuStack(host.exitInfo->menuStackPointer()), "");
       }},
      {"node/EXITINFO.BBS", "random bytes", randomBytes(2363, 7), Outcome::Loads, nullptr},
      {"CONFIG.RA", "missing", missing, Outcome::Fatal, nullptr},
      {"CONFIG.RA", "short", repeat(6330, 'c'), Outcome::Fatal, nullptr},
      {"CONFIG.RA", "length bytes of 255 everywhere", repeat(6331, '\xFF'), Outcome::Loads,
       [] {
         EXPECT_EQ(host.config->menuPath().length(), 60);
         EXPECT_EQ(host.config->multiChatCommand().length(), 70);
         EXPECT_EQ(host.config->logFileName().length(), 68);
         EXPECT_EQ(host.config->sysopFunctionKey(10).length(), 60);
       }},
      {"CONFIG.RA", "oversized random bytes", randomBytes(9000, 8), Outcome::Loads, nullptr},
      {"LIMITS.RA", "empty", "", Outcome::Loads, [] { EXPECT_EQ(host.dailyMinutes, 0); }},
      {"LIMITS.RA", "shorter than a record", repeat(79, '\0'), Outcome::Loads,
       [] { EXPECT_EQ(host.dailyMinutes, 0); }},
      {"LIMITS.RA", "all 255", repeat(800, '\xFF'), Outcome::Loads, [] { EXPECT_EQ(host.dailyMinutes, 0); }},
      {"LIMITS.RA", "random bytes", randomBytes(333, 9), Outcome::Loads, nullptr},
      {"files.rdx", "empty", "", Outcome::Loads, [] { EXPECT_EQ(host.fileAreaName, "Archive"); }},
      {"files.rdx", "one byte", "\x02", Outcome::Loads, [] { EXPECT_EQ(host.fileAreaName, "Archive"); }},
      {"files.rdx", "pointing far past the data", "\xFF\xFF", Outcome::Loads,
       [] { EXPECT_EQ(host.fileAreaName, ""); }},
      {"files.RA", "short record", repeat(100, 'a'), Outcome::Loads, [] { EXPECT_EQ(host.fileAreaName, ""); }},
      {"files.RA", "length bytes of 255", repeat(2 * 168, '\xFF'), Outcome::Loads,
       [] {
         EXPECT_EQ(host.fileAreaName, Str(repeat(40, '\xFF')));
         EXPECT_EQ(host.fileAreaText2, Str(repeat(40, '\xFF')));
       }},
      {"FGROUPS.RA", "length bytes of 255", repeat(2 * 153, '\xFF'), Outcome::Loads,
       [] { EXPECT_EQ(host.fileGroupName.length(), 40); }},
      {"MESSAGES.RDX", "random bytes", randomBytes(4, 10), Outcome::Loads, nullptr},
      {"MESSAGES.RA", "missing", missing, Outcome::Loads, [] { EXPECT_EQ(host.msgAreaName, ""); }},
      {"MGROUPS.RA", "random bytes", randomBytes(153, 11), Outcome::Loads, nullptr},
      {"MGROUPS.RDX", "missing", missing, Outcome::Loads, [] { EXPECT_EQ(host.msgGroupName, "Wider echo"); }},
      {"VORIVE.CFG", "short", repeat(900, '\x05'), Outcome::Loads,
       [] { EXPECT_EQ(records::getText(host.vorive, 1600, 0, 79), ""); }},
      {"VORIVE.CFG", "length bytes of 255", repeat(1600, '\xFF'), Outcome::Loads,
       [] { EXPECT_EQ(records::getText(host.vorive, 1600, 1520, 79).length(), 79); }},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.what);
    fs::remove_all(board);
    writeBoard(boardDescription());
    std::string name = c.file;
    // A "node/" prefix puts the file in the session's directory; any other name is under the
    // board.
    fs::path path = name.rfind("node/", 0) == 0 ? node / name.substr(5) : board / name;
    if (c.contents == missing) fs::remove(path);
    else put(path, c.contents);
    // The config and exit-info records from the previous case are deleted before host is reset.
    delete host.config;
    delete host.exitInfo;
    host = HostFiles{};
    int code = exitCodeOf(loadHostFiles);
    if (c.outcome == Outcome::Fatal) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(screenRow(1)[0], '\xFE');
      EXPECT_FALSE(host.hostFilesLoaded);
      continue;
    }
    ASSERT_EQ(code, -1);
    ASSERT_TRUE(host.hostFilesLoaded);
    if (c.check) c.check();
    // Every text the session shows stays inside its field.
    EXPECT_LE(host.exitInfo->userName().length(), 35);
    EXPECT_LE(host.fileAreaName.length(), 40);
    EXPECT_LE(host.userFirstName.length(), 35);
    // Every successful load leaves VORIVE.CFG at 1600 bytes, even after a short one was found.
    EXPECT_EQ(get(board / "VORIVE.CFG").size(), 1600u);
    closeHostFiles();
    // Closing always writes back a whole session record.
    EXPECT_EQ(get(node / "EXITINFO.BBS").size(), SessionRecord::kSize);
  }
}

// Random files of random lengths for every record the load reads, all at once: each run ends
// in a fatal report or a load whose texts stay inside their fields.
TEST_F(HostFilesTest, RandomHostFilesNeverBreakTheLoad) {
  const char* const files[] = {"node/EXITINFO.BBS", "CONFIG.RA", "LIMITS.RA", "files.rdx", "files.RA",
                               "FGROUP.RDX", "FGROUPS.RA", "MESSAGES.RDX", "MESSAGES.RA", "MGROUPS.RDX",
                               "MGROUPS.RA", "VORIVE.CFG"};
  // The sizes match the file list one for one: whole files of one record for the exit info, config
  // and runner list, three records for the data files and 8 bytes for each index.
  const size_t sizes[] = {2363, 6331, 80 * 3, 8, 168 * 3, 8, 153 * 3, 8, 224 * 3, 8, 153 * 3, 1600};
  std::mt19937 random(20);
  for (int run = 0; run < 30; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    for (size_t f = 0; f < std::size(files); ++f) {
      std::string name = files[f];
      fs::path path = name.rfind("node/", 0) == 0 ? node / name.substr(5) : board / name;
      // Mostly whole records, sometimes short or long; bytes random or 255.
      size_t length = random() % 4 ? sizes[f] : random() % (2 * sizes[f] + 1);
      std::string bytes(length, '\xFF');
      // Two runs in three fill the file with random bytes; otherwise every byte stays 255.
      if (random() % 3) {
        for (char& c : bytes) c = static_cast<char>(random());
      }
      put(path, bytes);
    }
    delete host.config;
    delete host.exitInfo;
    host = HostFiles{};
    // A fatal run must leave the files unloaded; it skips the field checks.
    if (exitCodeOf(loadHostFiles) == 0) {
      EXPECT_FALSE(host.hostFilesLoaded);
      continue;
    }
    ASSERT_TRUE(host.hostFilesLoaded);
    EXPECT_LE(host.exitInfo->userName().length(), 35);
    EXPECT_LE(host.config->nodeDirectory().length(), 60);
    for (const Str* name : {&host.fileAreaName, &host.fileAreaText2, &host.fileGroupName, &host.msgAreaName,
                            &host.msgGroupName})
      EXPECT_LE(name->length(), 40);
    Str name = host.exitInfo->userName();
    EXPECT_EQ(name.find(" ") ? host.userFirstName + " " + host.userLastName : host.userFirstName, name);
    closeHostFiles();
  }
}

// ---- The record layouts.

TEST(RecordLayouts, CountedStringsStayInsideTheirFieldAndTheRecord) {
  uint8_t raw[20];
  std::fill(std::begin(raw), std::end(raw), 0xFF);
  // A length byte of 255 is capped at the field width of 8.
  EXPECT_EQ(records::getText(raw, sizeof raw, 0, 8).length(), 8);
  // At offset 17 of 20 bytes only two text bytes follow the length byte; at 19 none do, and at 20
  // the length byte itself is past the end.
  EXPECT_EQ(records::getText(raw, sizeof raw, 17, 8).length(), 2);  // two bytes left after the length
  EXPECT_EQ(records::getText(raw, sizeof raw, 19, 8).length(), 0);
  EXPECT_EQ(records::getText(raw, sizeof raw, 20, 8).length(), 0);
  // From offset 15 only four bytes follow the length byte, so the eight characters are cut to four
  // and the length byte becomes 4.
  records::setText(raw, sizeof raw, 15, 8, "abcdefgh");
  EXPECT_EQ(raw[15], 4);  // cut at the record's end
  EXPECT_EQ(records::getText(raw, sizeof raw, 15, 8), "abcd");
  // A shorter text leaves the rest of the field as it was.
  records::setText(raw, sizeof raw, 0, 8, "ab");
  EXPECT_EQ(raw[0], 2);
  EXPECT_EQ(raw[3], 0xFF);
}

TEST(RecordLayouts, FieldsSitAtTheirOffsets) {
  ConfigRecord c;
  c.setNodeDirectory("N");
  c.setMultiChatCommand("M");
  c.setSysopFunctionKey(10, "K");
  c.setInactivitySeconds(0x1234);
  EXPECT_EQ(c.raw[3027], 1);
  EXPECT_EQ(c.raw[3028], 'N');
  EXPECT_EQ(c.raw[6260], 1);
  // Function keys are 61-byte counted fields from offset 1552, so key 10 starts at 1552 + 61 * 9
  // and its first character follows the length byte.
  EXPECT_EQ(c.raw[1552 + 61 * 9 + 1], 'K');
  // The 16-bit inactivity value is stored low byte first at 1479.
  EXPECT_EQ(c.raw[1479], 0x34);
  EXPECT_EQ(c.raw[1480], 0x12);

  SessionRecord s;
  s.setMenuStack(1, "MAIN");
  s.setMenuStack(50, "LAST");
  s.setMenuStack(51, "NOWHERE");  // outside the stack: not written
  s.setMenuStackPointer(50);
  s.setMinutesLeftField(300);
  s.setCommitTime("09:05");
  s.setFlags(2, 0x81);
  // Menu stack entries are 9 bytes from 1320, so entry 50 sits at 1320 + 49 * 9 = 1761; entry 51
  // is past the stack and nothing is written.
  EXPECT_EQ(s.raw[1320], 4);
  EXPECT_EQ(s.raw[1761], 4);
  EXPECT_EQ(s.raw[1770], 50);
  EXPECT_EQ(s.raw[1293], 300 & 0xFF);
  EXPECT_EQ(s.raw[1307], 5);
  EXPECT_EQ(s.raw[679], 0x81);
  // Entry 0 is outside the stack and reads as empty; flags(4) reads 0 here because that flag byte
  // was never set.
  EXPECT_EQ(s.menuStack(0), "");
  EXPECT_EQ(s.flags(4), 0);

  LimitsRecord l;
  l.setKbLimit33600(7);
  l.setKbLimitLocal(9);
  EXPECT_EQ(l.raw[65], 7);
  EXPECT_EQ(l.raw[26], 9);
  // A 16-bit read at 79 would need byte 80 of an 80-byte record, so it gives 0.
  EXPECT_EQ(l.at(79), 0);  // a 16-bit value would run past the record
}

}  // namespace
