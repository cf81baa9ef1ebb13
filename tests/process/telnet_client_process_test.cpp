// The telnet client of a Linux terminal (inetutils telnet) under a pseudo-terminal drawn by
// libvterm, calling the real zyn-menu on the demo board: over listen:, and on a connection that the
// host accepted and handed over as fd:N:telnet. The client starts in line mode with local echo;
// only the shell's opening puts it into character mode, so the first arrow key must move the bar
// on its own. The terminal does not wrap at the right margin (as minicom's default), and a screen
// the shell restores must still come back row by row. Beside it, raw callers that answer every
// negotiation with its opposite or never stop negotiating.
#include <gtest/gtest.h>

#ifdef ZYN_HAVE_VTERM

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <thread>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/console_pty.h"
#include "support/menu_process.h"
#include "platform/cp437.h"
#include "tests/support/loopback.h"

namespace {

namespace fs = std::filesystem;
using process_support::DemoBoard;
using process_support::eventually;
using process_support::kPatience;
using process_support::MenuProcess;
using sysop_console::PtyProgram;

constexpr const char* kTelnet = "/usr/bin/telnet";
constexpr int kAnsiBlue = 4;  // the main menu's lightbar: white on blue

// Whether something listens on the loopback port (a connection to find out would be the one
// caller the shell accepts).
bool listening(int port) {
  std::ifstream tcp("/proc/net/tcp");
  char local[16];
  std::snprintf(local, sizeof local, ":%04X", port);
  for (std::string line; std::getline(tcp, line);) {
    std::istringstream fields(line);
    std::string slot, address, remote, state;
    fields >> slot >> address >> remote >> state;
    if (address.size() > 5 && address.ends_with(local) && state == "0A") return true;
  }
  return false;
}

// The characters of `count` cells from (column, row), each outside ASCII as "?".
std::string textAt(const sysop_console::SysopScreen& screen, int column, int row, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const uint32_t ch = screen.cell(column + i, row).chars[0];
    text += ch == 0 ? ' ' : ch < 0x80 ? static_cast<char>(ch) : '?';
  }
  return text;
}

bool barOn(const sysop_console::SysopScreen& screen, int column, int row, const std::string& text) {
  const VTermScreenCell cell = screen.cell(column, row);
  return textAt(screen, column, row, static_cast<int>(text.size())) == text && VTERM_COLOR_IS_INDEXED(&cell.bg) &&
         cell.bg.indexed.idx == kAnsiBlue;
}

// The caller's terminal: the telnet client on a pseudo-terminal whose screen does not wrap.
class TelnetClient {
 public:
  bool start(int port) {
    client.screen.feed("\x1b[?7l");  // automatic wrap off before anything arrives
    return client.start({kTelnet, "127.0.0.1", std::to_string(port)});
  }
  bool highlighted(int column, int row, const std::string& text) { return barOn(client.screen, column, row, text); }
  bool comesToShowHighlighted(int column, int row, const std::string& text, double seconds = 15) {
    return sysop_console::within(seconds, [&] { return highlighted(column, row, text); }, [&] { client.pump(); });
  }
  bool comesToShow(const std::string& text, double seconds = 15) {
    return sysop_console::within(seconds, [&] { return client.screen.shows(text); }, [&] { client.pump(); });
  }
  PtyProgram client;
};

// The local screen's row in UTF-8, as SysopScreen::rowText gives a terminal's, from the dump the
// shell writes on SIGUSR1.
std::string localRow(const fs::path& dump, int row) {
  const std::string cells = process_support::fileText(dump);
  std::string text;
  for (int column = 1; column <= 80 && cells.size() >= 4000; ++column) {
    const auto c = static_cast<uint8_t>(cells[static_cast<size_t>(((row - 1) * 80 + column - 1) * 2)]);
    platform::appendUtf8(text, c == 0 ? U' ' : platform::cp437Glyph(c));
  }
  return text;
}

// The first arrow key moves the bar, and the menu comes back whole after who's online on a
// terminal without automatic wrap.
void callAsALinuxTerminalWould(TelnetClient& caller, MenuProcess& shell, const fs::path& dump) {
  ASSERT_TRUE(caller.comesToShowHighlighted(7, 10, "[F] The file harbour")) << caller.client.screen.rowText(10);
  caller.client.type("\x1b[B");
  EXPECT_TRUE(caller.comesToShowHighlighted(7, 11, "[L] The lounge", 5)) << "one press, no Enter";
  EXPECT_FALSE(caller.highlighted(7, 10, "[F] The file harbour"));

  caller.client.type("\x0F");  // Ctrl-O: who's online over the menu
  ASSERT_TRUE(caller.comesToShow("Wren Hollow"));
  caller.client.type("\r");
  ASSERT_TRUE(caller.comesToShowHighlighted(7, 11, "[L] The lounge"));
  for (int i = 0; i < 20; ++i) caller.client.pump(20);
  // The menu's screen and items, row by row as the shell has them (the decorations beside them
  // keep moving: the logo, the prompt line and the random line are left out).
  kill(shell.pid(), SIGUSR1);
  ASSERT_TRUE(eventually([&] { return localRow(dump, 10).find("[F] The file harbour") != std::string::npos; }));
  for (int row = 8; row <= 16; ++row) EXPECT_EQ(caller.client.screen.rowText(row), localRow(dump, row)) << "row " << row;
  EXPECT_FALSE(caller.client.screen.shows("Wren Hollow"));
}

TEST(TelnetClient, OverListen) {
  DemoBoard b("zyn-telnet-client");
  ASSERT_TRUE(b.ok);
  const fs::path dump = b.node / "screen.dump";
  const int port = process_support::freePort();
  MenuProcess shell;
  ASSERT_TRUE(shell.startHeadless(b.node, b.board, {"/B38400", "/P1", "/N1"},
                                  {"ZYN_COM1=listen:127.0.0.1:" + std::to_string(port) + ":utf8",
                                   "ZYN_SCREEN_DUMP=" + dump.string()}));
  ASSERT_TRUE(eventually([&] { return listening(port); }));
  TelnetClient caller;
  ASSERT_TRUE(caller.start(port));
  callAsALinuxTerminalWould(caller, shell, dump);
}

TEST(TelnetClient, OnAConnectionTheHostHandsOver) {
  DemoBoard b("zyn-telnet-client");
  ASSERT_TRUE(b.ok);
  const fs::path dump = b.node / "screen.dump";
  // The host's listening socket; the shell is started only once the caller is connected.
  int port = 0;
  const int listener = loopback::listenLoopback(port);
  ASSERT_GE(listener, 0);
  TelnetClient caller;
  ASSERT_TRUE(caller.start(port));
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  const int connection = accept(listener, nullptr, nullptr);  // inherited by the shell
  close(listener);
  ASSERT_GE(connection, 0);
  // The client has said its piece, if any, and waits in line mode.
  for (int i = 0; i < 10; ++i) caller.client.pump(20);
  MenuProcess shell;
  ASSERT_TRUE(shell.startHeadless(b.node, b.board, {"/B38400", "/P1", "/N1"},
                                  {"ZYN_COM1=fd:" + std::to_string(connection) + ":telnet:utf8",
                                   "ZYN_SCREEN_DUMP=" + dump.string()}));
  close(connection);
  callAsALinuxTerminalWould(caller, shell, dump);
}

// ---- Callers whose telnet goes wrong ----

// A caller on a raw socket that answers negotiation by its own rule; the data it receives (telnet
// commands removed) is drawn by libvterm, and the commands the shell sent are counted.
class Negotiator {
 public:
  explicit Negotiator(int port) { connected_ = eventually([&] { return (fd_ = loopback::connectLoopback(port)) >= 0; }); }
  ~Negotiator() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return connected_; }
  void send(const std::string& bytes) const {
    if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) ADD_FAILURE();
  }
  // Takes what arrived; each negotiation the shell sent goes to `answer`, whose reply is sent.
  void receive(const std::function<std::string(uint8_t, uint8_t)>& answer) {
    process_support::receiveWaiting(fd_, [&](std::string_view bytes) {
      std::string data, replies;
      for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        if (command_ != 0) {
          ++commandsReceived;
          replies += answer(command_, b);
          command_ = 0;
        } else if (afterIac_) {
          afterIac_ = false;
          if (b >= 251 && b <= 254) {
            command_ = b;
          } else if (b == 255) {
            data += ch;
          }
        } else if (b == 255) {
          afterIac_ = true;
        } else {
          data += ch;
        }
      }
      screen.feed(data);
      if (!replies.empty()) send(replies);
    });
  }
  int commandsReceived = 0;
  sysop_console::SysopScreen screen{false};

 private:
  int fd_ = -1;
  bool connected_ = false;
  uint8_t command_ = 0;
  bool afterIac_ = false;
};

std::string command(uint8_t verb, uint8_t option) { return std::string{'\xFF', static_cast<char>(verb), static_cast<char>(option)}; }

TEST(TelnetClient, CallersThatNegotiateWrongStillGetTheMenu) {
  const struct {
    const char* what;
    bool forever;  // asks for options on and off again without end, besides answering
  } cases[] = {{"answers every negotiation with its opposite", false}, {"negotiates for ever", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DemoBoard b("zyn-telnet-client");
    ASSERT_TRUE(b.ok);
    const int port = process_support::freePort();
    MenuProcess shell;
    ASSERT_TRUE(shell.startHeadless(b.node, b.board, {"/B38400", "/P1", "/N1"},
                                    {"ZYN_COM1=listen:127.0.0.1:" + std::to_string(port)}));
    Negotiator caller(port);
    ASSERT_TRUE(caller.connected());
    // WILL -> DONT, WONT -> DO, DO -> WONT, DONT -> WILL.
    int requests = 0;  // every command the caller sent
    auto opposite = [&requests](uint8_t verb, uint8_t option) {
      const uint8_t answer = verb == 251 ? 254 : verb == 252 ? 253 : verb == 253 ? 252 : 251;
      ++requests;
      return command(answer, option);
    };
    auto play = [&](int rounds) {
      for (int i = 0; i < rounds; ++i) {
        if (c.forever) {
          std::string burst;
          for (uint8_t option : {uint8_t{0}, uint8_t{1}, uint8_t{3}, uint8_t{24}, uint8_t{31}})
            burst += command(253, option) + command(254, option) + command(251, option) + command(252, option);
          caller.send(burst);
          requests += 20;
        }
        caller.receive(opposite);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    };
    ASSERT_TRUE(eventually([&] {
      play(1);
      return barOn(caller.screen, 7, 10, "[F] The file harbour");
    }));
    caller.send("\x1b[B");
    EXPECT_TRUE(eventually([&] {
      play(1);
      return barOn(caller.screen, 7, 11, "[L] The lounge");
    }));
    play(100);
    // No loop of the shell's making: beside its opening of four it answers at most what it was
    // sent, and a caller that only refuses gets nothing more.
    EXPECT_LE(caller.commandsReceived, requests + 4) << "commands sent: " << requests;
    if (!c.forever) {
      EXPECT_EQ(caller.commandsReceived, 4);
    }
    EXPECT_TRUE(shell.running());
  }
}

}  // namespace

#endif
