// The real zyn-menu on the demo board, as a new user would meet it: in a local session on a
// pseudo-terminal (the sysop's keys, the local screen read back through the screen dump) and
// with a telnet caller over listen: (the caller's screen drawn by libvterm). Main menu, a move,
// a submenu and back, and the goodbye item handed to the host.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/menu_process.h"
#ifdef ZYN_HAVE_VTERM
#include "support/telnet_caller.h"
#endif

namespace {

namespace fs = std::filesystem;
using process_support::DemoBoard;
using process_support::fileText;
using process_support::LocalScreen;
using process_support::MenuProcess;

constexpr auto kPatience = std::chrono::seconds(15);

bool eventually(const std::function<bool()>& condition) {
  return process_support::eventually(condition, kPatience, std::chrono::milliseconds(30));
}

std::vector<std::string> logLines(const DemoBoard& b) {
  std::vector<std::string> lines;
  std::stringstream s(fileText(b.board / "logs" / "ZYN.LOG"));
  for (std::string l; std::getline(s, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    // "> dd-Mon hh:mm:ss RA01 " comes first: the text after it is what the test knows.
    lines.push_back(l.size() > 23 ? l.substr(23) : l);
  }
  return lines;
}

// The goodbye item's hand-over, as the host finds it afterwards.
void expectHandedOver(const DemoBoard& b, const std::vector<std::string>& browsed) {
  const std::string handOver = fileText(b.board / "menus" / "ZHAND1.mnu");
  ASSERT_EQ(handOver.size(), 3u * 464u);
  EXPECT_EQ(handOver.substr(464 + 131, 2), "\x01;") << "the item's text is \";\"";
  EXPECT_EQ(handOver.substr(464 + 267, 2), std::string("\x01\x01", 2)) << "the automatic hotkey";
  EXPECT_EQ(handOver[464], '\x0A') << "the goodbye item's type";
  std::vector<std::string> expected;
  for (const std::string& name : browsed) expected.push_back("ZYN-menu  : Browsing '" + name + "'");
  expected.push_back("ZYN-menu  : MENUTYPE 10 DATA :");
  EXPECT_EQ(logLines(b), expected);
  EXPECT_FALSE(fs::exists(b.node / "USERDOES.1"));
  EXPECT_FALSE(fs::exists(b.board / "nodes" / "USERDOES.1"));
}

// ---- Local session on a pseudo-terminal ----

// The lightbar backgrounds of the demo's menus: main, files, lounge (PC colour numbers).
constexpr int kBlue = 1, kGreen = 2, kMagenta = 5;

// The text at (column, row) shown in the lightbar colours: white on the menu's background.
bool highlighted(const LocalScreen& screen, int column, int row, const std::string& expected, int background) {
  return screen.text(column, row, static_cast<int>(expected.size())) == expected &&
         screen.attribute(column, row) == (0x0F | background << 4);
}

TEST(MenuProcess, LocalSessionOnThePseudoTerminal) {
  DemoBoard b("zyn-process");
  ASSERT_TRUE(b.ok);
  const fs::path dump = b.node / "screen.dump";
  MenuProcess shell;
  shell.startOnPty(b.node, b.board, {"/L", "/N1"}, {"ZYN_SCREEN_DUMP=" + dump.string()});
  // The dump signal is only sent once the program has its handlers: after the first log line.
  ASSERT_TRUE(eventually([&] {
    shell.drain();
    return !logLines(b).empty();
  }));
  LocalScreen screen(shell, dump);
  auto shows = [&](int column, int row, const std::string& text, int background = kBlue) {
    return eventually([&] {
      screen.refresh();
      return highlighted(screen, column, row, text, background);
    });
  };

  EXPECT_TRUE(shows(7, 10, "[F] The file harbour")) << screen.text(1, 10, 80);
  shell.type("\x1b[B");
  EXPECT_TRUE(shows(7, 11, "[L] The lounge"));
  EXPECT_NE(screen.attribute(7, 10), 0x1F);
  shell.type("f");
  EXPECT_TRUE(shows(7, 10, "[F] The file harbour"));
  shell.type("\r");
  EXPECT_TRUE(shows(7, 10, "[1] Tide tables and charts", kGreen));
  shell.type("q");
  EXPECT_TRUE(shows(7, 15, "[Q] Back on deck", kGreen));
  shell.type("\r");
  EXPECT_TRUE(shows(7, 10, "[F] The file harbour"));
  shell.type("g");
  EXPECT_TRUE(shows(42, 14, "[G] Goodbye, Juniper"));
  shell.type("\r");
  EXPECT_EQ(shell.waitForExit(kPatience), 0);
  expectHandedOver(b, {"MAIN", "FILES", "MAIN"});
}

// ---- A telnet caller ----

#ifdef ZYN_HAVE_VTERM

using process_support::TelnetCaller;

bool highlighted(const TelnetCaller& caller, int column, int row, const std::string& expected, int background) {
  constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return caller.text(column, row, static_cast<int>(expected.size())) == expected &&
         caller.background(column, row) == kPcToAnsi[background];
}

TEST(MenuProcess, TelnetCallerOverListen) {
  DemoBoard b("zyn-process");
  ASSERT_TRUE(b.ok);
  const int port = process_support::freePort();
  MenuProcess shell;
  shell.startHeadless(b.node, b.board, {"/B38400", "/P1", "/N1"}, {process_support::listenOn(port)});
  TelnetCaller caller;
  ASSERT_TRUE(caller.connect(port));
  auto shows = [&](int column, int row, const std::string& text, int background = kBlue) {
    return eventually([&] { return caller.receive() && highlighted(caller, column, row, text, background); });
  };

  ASSERT_TRUE(shows(7, 10, "[F] The file harbour")) << caller.text(1, 10, 80);
  // The decorations of the main menu: a logo picture, the prompt scroller, the random line.
  EXPECT_NE(caller.text(56, 2, 20), std::string(20, ' '));
  EXPECT_TRUE(eventually([&] { return caller.receive() && caller.text(6, 19, 60).find("the tide is turning") != std::string::npos; }));
  EXPECT_NE(caller.text(4, 22, 72), std::string(72, ' '));
  // Idle for a while, an item other than the selected one flashes.
  const size_t before = caller.received().size();
  EXPECT_TRUE(eventually([&] {
    caller.receive();
    const std::string later = caller.received().substr(before);
    return later.find("\x1b[11;7f") != std::string::npos || later.find("\x1b[12;7f") != std::string::npos ||
           later.find("\x1b[13;7f") != std::string::npos || later.find("\x1b[11;42f") != std::string::npos ||
           later.find("\x1b[14;42f") != std::string::npos;
  }));

  caller.type("\x1b[B");
  EXPECT_TRUE(shows(7, 11, "[L] The lounge"));
  caller.type("l");
  caller.type("\r");
  EXPECT_TRUE(shows(7, 10, "[W] Who is warming up here", kMagenta));
  EXPECT_EQ(caller.text(7, 12, 20).find("private pier"), std::string::npos) << "hidden from this caller";
  caller.type("q");
  caller.type("\r");
  EXPECT_TRUE(shows(7, 10, "[F] The file harbour"));
  caller.type("g");
  caller.type("\r");
  EXPECT_TRUE(eventually([&] { return !caller.receive(); })) << "the line is closed";
  EXPECT_NE(caller.received().find("ZYN-Menu "), std::string::npos) << "the closing banner";
  EXPECT_EQ(shell.waitForExit(kPatience), 0);
  expectHandedOver(b, {"MAIN", "LOUNGE", "MAIN"});
}

#endif

}  // namespace
