// The sysop chat in the real zyn-menu: a sysop at the console (a pseudo-terminal) presses Alt-Z
// while a telnet caller sits in the main menu, both type, the sysop leaves with ESC, and the
// menu is back on both screens. The local screen is read through the screen dump, the caller's
// screen is drawn by libvterm.
#include <gtest/gtest.h>

#ifdef ZYN_HAVE_VTERM
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "support/menu_process.h"
#include "support/telnet_caller.h"

namespace {

namespace fs = std::filesystem;
using process_support::DemoBoard;
using process_support::LocalScreen;
using process_support::MenuProcess;
using process_support::TelnetCaller;

constexpr auto kPatience = std::chrono::seconds(15);

bool eventually(const std::function<bool()>& condition) {
  return process_support::eventually(condition, kPatience, std::chrono::milliseconds(30));
}

constexpr int kAnsiBlue = 4;
const std::string kFirstItem = "[F] The file harbour";
const std::string kTitle = "[ DODEZAR INTERNAL CHATTER ]";

TEST(SysopChatProcess, SysopAndTelnetCallerChatAndTheMenuComesBack) {
  DemoBoard b("zyn-sysopchat");
  ASSERT_TRUE(b.ok);
  const int port = process_support::freePort();
  const fs::path dump = b.node / "screen.dump";
  // The sysop console on a pseudo-terminal, the caller on a telnet port.
  MenuProcess shell;
  shell.startOnPty(b.node, b.board, {"/B38400", "/P1", "/N1"},
                   {process_support::listenOn(port), "ZYN_SCREEN_DUMP=" + dump.string()});
  TelnetCaller caller;
  ASSERT_TRUE(caller.connect(port));
  LocalScreen local(shell, dump);

  auto callerShows = [&](int column, int row, const std::string& text) {
    return eventually([&] { return caller.receive() && caller.text(column, row, static_cast<int>(text.size())) == text; });
  };
  auto localShows = [&](int column, int row, const std::string& text) {
    return eventually([&] {
      local.refresh();
      return local.text(column, row, static_cast<int>(text.size())) == text;
    });
  };
  // The item's text comes before its highlight: both are waited for.
  auto menuOnBothScreens = [&] {
    return eventually([&] {
             return caller.receive() && caller.text(7, 10, static_cast<int>(kFirstItem.size())) == kFirstItem &&
                    caller.background(7, 10) == kAnsiBlue;
           }) &&
           eventually([&] {
             local.refresh();
             return local.text(7, 10, static_cast<int>(kFirstItem.size())) == kFirstItem && local.attribute(7, 10) == 0x1F;
           });
  };

  ASSERT_TRUE(menuOnBothScreens()) << caller.text(1, 10, 80);

  shell.type("\x1bz");  // Alt-Z at the console
  ASSERT_TRUE(callerShows(26, 23, kTitle)) << caller.text(1, 23, 80);
  EXPECT_TRUE(callerShows(3, 1, "\\Harbour Keeper /")) << "[" << caller.text(1, 1, 80) << "]";
  EXPECT_TRUE(callerShows(61, 12, "\\   Juniper Vale/"));
  EXPECT_TRUE(localShows(26, 23, kTitle));

  shell.type("ahoy there");
  caller.type("hello sysop");
  EXPECT_TRUE(callerShows(1, 2, "ahoy there"));
  EXPECT_TRUE(callerShows(1, 13, "hello sysop"));
  EXPECT_TRUE(localShows(1, 2, "ahoy there"));
  EXPECT_TRUE(localShows(1, 13, "hello sysop"));
  EXPECT_EQ(local.attribute(1, 2), 0x0F);
  EXPECT_EQ(local.attribute(1, 13), 0x07);

  caller.type("\x1b");  // the caller cannot leave
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  caller.type("!");
  EXPECT_TRUE(callerShows(12, 13, "!"));

  shell.type("\x1b");  // the sysop's ESC ends the chat
  ASSERT_TRUE(menuOnBothScreens()) << caller.text(1, 10, 80);
  EXPECT_TRUE(eventually([&] {
    local.refresh();
    return caller.receive() && caller.text(26, 23, 28) != kTitle && local.text(26, 23, 28) != kTitle;
  }));

  // The menu works as before: the caller says goodbye and the shell ends in order.
  caller.type("g");
  caller.type("\r");
  EXPECT_EQ(shell.waitForExit(kPatience), 0);
}

}  // namespace

#endif
