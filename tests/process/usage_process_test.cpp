// zyn-menu asked for help or its version at a shell prompt: on a terminal (a pseudo-terminal
// drawn by libvterm) the title screen comes first and the usage text stays on the terminal
// after it; with standard output a pipe, the texts arrive there and no session starts.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/console_pty.h"

using sysop_console::PtyProgram;

namespace {

// Standard output of a shell command line and its exit status.
std::pair<std::string, int> run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {out, -1};
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

TEST(Usage, HelpOnATerminalShowsTheTitleScreenThenTheUsageText) {
  for (const char* option : {"--help", "-h", "/?", "/H"}) {
    SCOPED_TRACE(option);
    PtyProgram shell;
    ASSERT_TRUE(shell.start({ZYN_MENU_BINARY, option}));
    EXPECT_EQ(shell.finish(), 0);
    const size_t title = shell.output.find("ZYN-MENU");
    const size_t terminalBack = shell.output.find("\x1b[?1049l", title == std::string::npos ? 0 : title);
    const size_t usage = shell.output.find("Usage: zyn-menu /B<speed> /P<port> /N<node>");
    ASSERT_NE(title, std::string::npos) << "no title screen";
    ASSERT_NE(terminalBack, std::string::npos) << "the terminal was not given back";
    EXPECT_GT(usage, terminalBack) << shell.output;
    EXPECT_TRUE(shell.screen.shows("Manual: zyn-menu(1).")) << "the usage text is not left on the terminal";
  }
}

TEST(Usage, HelpAndVersionOnAPipe) {
  const std::string menu = std::string(ZYN_MENU_BINARY) + " ";
  EXPECT_EQ(run(menu + "--version </dev/null 2>/dev/null"), std::make_pair(std::string("zyn-menu ") + ZYN_VERSION + "\n", 0));
  // A help option wins over a complete door command line: nobody is waited for on the port.
  const auto [help, code] = run("ZYN_COM1=listen:127.0.0.1:1 " + menu + "/B38400 /P1 /N1 --help </dev/null 2>/dev/null");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(help.rfind("Usage: zyn-menu /B<speed> /P<port> /N<node>", 0), 0u) << help;
  EXPECT_NE(help.find("listen:2323:utf8"), std::string::npos) << help;
}

}  // namespace
