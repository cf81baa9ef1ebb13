// Programs the real zyn-menu starts, in a local session on a pseudo-terminal: a menu item whose
// program is missing is logged and noted on the status line and the menu comes back; a sysop key
// whose command names a real script in DOS form runs it, and a caller whose name is shell code
// reaches it as plain text.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/menu_process.h"

namespace {

namespace fs = std::filesystem;
using process_support::eventually;
using process_support::fileText;
using process_support::LocalScreen;
using process_support::MenuProcess;

// The board that writeBoard builds. The third sysop function key runs REC.BAT with the *N, *F and
// '*L' macros, and its path is in DOS form with backslashes and a different case from
// doors/REC.BAT on disk. The caller's name holds backticks, ${IFS}, a quote and a semicolon, so a
// shell that read it as code would create the files M or N.
constexpr const char* kBoardDescription = R"({
  "config": {"boardName": "Far Pier", "sysopName": "Keeper", "menuPath": "${BOARD}/menus/",
             "textPath": "${BOARD}/text/", "nodeDirectory": "${BOARD}/nodes/",
             "logFileName": "${BOARD}/logs/ZYN.LOG", "inactivitySeconds": 300,
             "statusForeground": 15, "statusBackground": 1,
             "sysopFunctionKeys": ["", "", "${BOARD}\\DOORS\\rec.bat *N *F '*L'"]},
  "exitInfo": {"userName": "`touch${IFS}M` O'Neil;touch${IFS}N", "security": 50, "minutesLeftField": 55,
               "menuStack": ["MAIN"], "statusPage": 1},
  "limits": [{"limitsSecurity": 50, "dailyMinutes": 60}],
  "languages": [{"menuDirectory": "", "textDirectory": ""}],
  "menuDirectory": "menus",
  "menus": {
    "MAIN": {
      "header": {"normalForeground": 7, "normalBackground": 0, "highlightForeground": 15, "highlightBackground": 1},
      "items": [
        {"type": 7, "data": "MISSING.BAT *N", "hotkey": "M", "minSecurity": 0, "column": 7, "row": 10, "width": 24,
         "displayText": "[M] A door that is gone"}
      ]
    }
  },
  "files": [{"path": "logs/ZYN.LOG", "text": ""}]
})";

class PierBoard : public process_support::TempDirectory {
 public:
  PierBoard() : TempDirectory("zyn-programs") {
    // If TempDirectory could not make its root, ok stays false and the test stops at its ASSERT.
    if (root.empty()) return;
    board = root / "board";
    node = root / "node1";
    std::ofstream(root / "board.json") << kBoardDescription;
    ok = process_support::writeBoard(root / "board.json", board);
    if (!ok) return;
    fs::create_directories(board / "nodes");
    fs::create_directories(board / "doors");
    const fs::path script = board / "doors" / "REC.BAT";
    // The script writes each argument in brackets to record.txt under root, which shows how the
    // command was split into arguments.
    std::ofstream(script) << "#!/bin/sh\nfor a; do printf '[%s]' \"$a\"; done >" << (root / "record.txt").string()
                          << "\n";
    fs::permissions(script, fs::perms::owner_all);
    fs::create_directories(node);
    // The shell runs in the node directory, so the node needs its own copy of the caller's record.
    fs::copy_file(board / "EXITINFO.BBS", node / "EXITINFO.BBS");
  }
  std::string log() const { return fileText(board / "logs" / "ZYN.LOG"); }

  bool ok = false;
  fs::path board, node;
};

TEST(ProgramsProcess, AMissingProgramIsReportedAndASysopKeysScriptGetsTheCallersNameAsText) {
  PierBoard b;
  ASSERT_TRUE(b.ok);
  const fs::path dump = b.node / "screen.dump";
  MenuProcess shell;
  ASSERT_TRUE(shell.startOnPty(b.node, b.board, {"/L", "/N1"}, {"ZYN_SCREEN_DUMP=" + dump.string()}));
  // Anything in the log means the shell got far enough to write it. Draining reads the
  // pseudo-terminal so its output does not back up.
  ASSERT_TRUE(eventually([&] {
    shell.drain();
    return !b.log().empty();
  }));
  LocalScreen screen(shell, dump);

  shell.type("m\r");
  // Exit code 127 is what a shell returns for a command it cannot find.
  const std::string reason = "program did not start (command not found, exit code 127): MISSING.BAT";
  EXPECT_TRUE(eventually([&] {
    shell.drain();
    return b.log().find("ZYN-menu  : " + reason + "\r\n") != std::string::npos;
  })) << b.log();
  // The reason appears on row 25, the status line, and the menu item is drawn again at column 7,
  // row 10.
  EXPECT_TRUE(eventually([&] {
    screen.refresh();
    return screen.text(1, 25, static_cast<int>(reason.size())) == reason &&
           screen.text(7, 10, 23) == "[M] A door that is gone";
  })) << screen.text(1, 25, 80);

  // In xterm's encoding, modifier 3 in ESC [1;3R means Alt.
  shell.type("\x1b[1;3R");  // Alt-F3
  EXPECT_TRUE(eventually([&] {
    shell.drain();
    return fs::exists(b.root / "record.txt") && !fileText(b.root / "record.txt").empty();
  }));
  // The name arrives as exactly three literal arguments, and neither M nor N was created.
  EXPECT_EQ(fileText(b.root / "record.txt"), "[1][`touch${IFS}M`][O'Neil;touch${IFS}N]");
  EXPECT_FALSE(fs::exists(b.node / "M"));
  EXPECT_FALSE(fs::exists(b.node / "N"));
  // The search starts after the first report, so the script's run must not have added a second
  // one.
  EXPECT_EQ(b.log().find("did not start", b.log().find(reason) + reason.size()), std::string::npos);

  kill(shell.pid(), SIGTERM);
  EXPECT_EQ(shell.waitForExit(process_support::kPatience), 0);
}

}  // namespace
