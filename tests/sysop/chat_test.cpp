// The sysop chat with both sides typing: the screen both see, the two windows, wrapping,
// scrolling, Backspace, the slash commands from either side, and what the caller can and
// cannot do to it.
#include <stdlib.h>

#include "platform/fake/fake_line.h"
#include "support/harness.h"
#include "support/sysop_script.h"
#include "sysop/sysop.h"
#include "text/macros.h"

namespace {

using S = SysopScript;

// What the caller's line carried, cursor positions and colour changes taken out.
std::string withoutSequences(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~')) ++i;
      continue;
    }
    out += bytes[i];
  }
  return out;
}

class Chat : public SessionHarness {
 protected:
  void SetUp() override {
    SessionHarness::SetUp();
    platform::useFakeLine(&line);
    session.localMode = false;
    session.comPort = 1;
    ASSERT_TRUE(fossilInit(1));
    config.setInactivitySeconds(300);
    config.setSysopName("Kees");
    exitInfo.setMinutesLeftField(60);
    exitInfo.setUserName("Anna Caller");
    exitInfo.setStatusPage(1);
    loadRecordsInMemory();
    startSupervisionClocks();
    installMacroHooks();
    UpperLayerCalls::install();
    script.install(idle);
    sysopChatRunning = false;
  }
  void TearDown() override {
    platform::useFakeLine(nullptr);
    SessionHarness::TearDown();
  }
  // Runs the chat until the script ends it.
  void chat() {
    SysopChat();
    EXPECT_FALSE(sysopChatRunning);
    EXPECT_TRUE(script.done()) << "keys left over";
  }
  S& caller(const std::string& bytes) { return script.caller(line, bytes); }
  void shot(ScreenCopy& into) {
    script.look([&into] { into = ScreenCopy::now(); });
  }
  static std::pair<int, int> cursor() {
    return {platform::textScreen().cursorColumn, platform::textScreen().cursorRow};
  }

  platform::FakeLine line;
  SysopScript script;
};

TEST_F(Chat, ScreenLayout) {
  ScreenCopy s;
  std::pair<int, int> at;
  script.look([&] {
    s = ScreenCopy::now();
    at = cursor();
  });
  script.press(S::esc());
  chat();

  EXPECT_EQ(s.utf8Row(1), "──\\Kees           /" + rep("─", 60) + " ");
  EXPECT_EQ(s.utf8Row(12), rep("─", 60) + "\\    Anna Caller/── ");
  // "@POS:25@" goes 25 columns on from column 1: the title starts in column 26.
  EXPECT_EQ(s.utf8Row(23), rep("─", 25) + "[ DODEZAR INTERNAL CHATTER ]" + rep("─", 79 - 25 - 28) + " ");
  for (int row = 2; row <= 11; ++row) EXPECT_EQ(s.row(row), rep(" ", 80)) << row;
  for (int row = 13; row <= 22; ++row) EXPECT_EQ(s.row(row), rep(" ", 80)) << row;
  EXPECT_EQ(s.attribute(1, 1), 0x08);
  EXPECT_EQ(s.attribute(3, 1), 0x0F);   // the sysop's name
  EXPECT_EQ(s.attribute(19, 1), 0x0F);
  EXPECT_EQ(s.attribute(20, 1), 0x08);
  EXPECT_EQ(s.attribute(61, 12), 0x0F);  // the caller's name
  EXPECT_EQ(s.attribute(78, 12), 0x08);
  EXPECT_EQ(s.attribute(1, 23), 0x08);
  EXPECT_EQ(s.attribute(25, 23), 0x08);
  EXPECT_EQ(s.attribute(26, 23), 0x0F);
  EXPECT_EQ(at, std::make_pair(1, 2));
  // The caller is sent the same screen, placed by absolute positions.
  EXPECT_NE(line.output.find("\x1b[2J\x1b[H\x1b[1;1f"), std::string::npos);
  EXPECT_NE(line.output.find("\x1b[12;1f"), std::string::npos);
  EXPECT_NE(line.output.find("\x1b[23;1f"), std::string::npos);
  EXPECT_NE(line.output.find("[ DODEZAR INTERNAL CHATTER ]"), std::string::npos);
}

TEST_F(Chat, EachSideTypesIntoItsOwnWindow) {
  ScreenCopy s;
  script.type("Hello");
  caller("Hi there");
  script.press(S::enter()).type("Sysop");
  caller("\rCaller");
  shot(s);
  script.press(S::esc());
  chat();
  EXPECT_EQ(s.row(2, 1, 6), "Hello ");
  EXPECT_EQ(s.row(3, 1, 6), "Sysop ");
  EXPECT_EQ(s.row(13, 1, 9), "Hi there ");
  EXPECT_EQ(s.row(14, 1, 7), "Caller ");
  EXPECT_EQ(s.attribute(1, 2), 0x0F);
  EXPECT_EQ(s.attribute(1, 13), 0x07);
  EXPECT_NE(withoutSequences(line.output).find("Hello"), std::string::npos);  // the caller sees the echo
}

TEST_F(Chat, LongLinesGoOnInTheNextRowAndTheWindowScrolls) {
  ScreenCopy s;
  std::string lines;
  for (int i = 1; i <= 11; ++i) lines += "line " + std::to_string(i) + "\r";
  caller(rep("x", 85));
  caller(lines);
  caller("last");
  shot(s);
  script.press(S::esc());
  chat();
  // 79 characters to a row: the 80th column is never written.
  // Rows after scrolling: 13 lines typed (the long one took two rows), the window shows the last ten.
  EXPECT_EQ(s.row(13, 1, 10), "line 3    ");
  EXPECT_EQ(s.row(21, 1, 10), "line 11   ");
  EXPECT_EQ(s.row(22, 1, 10), "last      ");
  EXPECT_EQ(s.utf8Row(12, 61, 80), "\\    Anna Caller/── ");
  EXPECT_EQ(s.utf8Row(23, 1, 24), rep("─", 24));
  for (int row = 2; row <= 11; ++row) EXPECT_EQ(s.row(row), rep(" ", 80)) << row;
}

TEST_F(Chat, AWrappedLineBreaksAtColumnSeventyNine) {
  ScreenCopy s;
  script.type(rep("a", 79) + "bc");
  shot(s);
  script.press(S::esc());
  chat();
  EXPECT_EQ(s.row(2), rep("a", 79) + " ");
  EXPECT_EQ(s.row(3, 1, 3), "bc ");
}

TEST_F(Chat, BackspaceRemovesAndStopsAtColumnOne) {
  ScreenCopy s;
  std::pair<int, int> at;
  script.type("abc").press({S::backspace(), S::backspace()}).type("Z");
  script.press(S::enter()).press({S::backspace(), S::backspace()});
  script.look([&] {
    s = ScreenCopy::now();
    at = cursor();
  });
  script.type("q").press(S::esc());
  chat();
  EXPECT_EQ(s.row(2, 1, 4), "aZ  ");
  EXPECT_EQ(at, std::make_pair(1, 3));
}

TEST_F(Chat, OnlyTheSysopsEscapeEndsTheChat) {
  caller("\x1b");
  script.pause(60);  // more than the half second an ESC waits for the rest of a sequence
  caller("still here");
  ScreenCopy s;
  shot(s);
  script.press(S::esc());
  chat();
  EXPECT_EQ(s.row(13, 1, 10), "still here");
}

struct EndCase {
  const char* name;
  bool fromCaller;
  std::string typed;
  bool ends;
};

TEST_F(Chat, QuitAndStopThisInEitherCase) {
  const EndCase cases[] = {
      {"sysop /QUIT", false, "/QUIT", true},
      {"sysop /quit after a word", false, "bye/quit", true},
      {"caller /stopthis", true, "ok /stopthis", true},
      {"caller /QUIT does nothing", true, "/QUIT", false},
      {"sysop /STOPTHIS does nothing", false, "/STOPTHIS", false},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fromCaller) caller(c.typed);
    else script.type(c.typed);
    bool stillRunning = false;
    if (!c.ends) script.look([&] { stillRunning = sysopChatRunning; }).press(S::esc());
    chat();  // a chat that did not end would wait for keys that never come
    EXPECT_EQ(stillRunning, !c.ends);
  }
}

TEST_F(Chat, ClearCommandsClearTheirOwnWindow) {
  ScreenCopy afterCallerClr, afterSysopClr, afterCallerCls, afterCls;
  script.type("sysop text");
  caller("caller text /clr");
  shot(afterCallerClr);
  caller("again");
  script.press(S::ch('\x17'));  // Ctrl-W from the sysop
  shot(afterSysopClr);
  script.type("more");
  caller("\r/CLS");
  shot(afterCallerCls);
  script.type(" /cls");
  shot(afterCls);
  script.press(S::esc());
  chat();

  EXPECT_EQ(afterCallerClr.row(2, 1, 11), "sysop text ");
  EXPECT_EQ(afterCallerClr.row(13), rep(" ", 80));
  EXPECT_EQ(afterSysopClr.row(2), rep(" ", 80));
  EXPECT_EQ(afterSysopClr.row(13, 1, 6), "again ");
  EXPECT_EQ(afterCallerCls.row(2, 1, 5), "more ");
  EXPECT_EQ(afterCallerCls.row(14, 1, 5), "/CLS ");
  for (int row : {2, 3, 13, 14}) EXPECT_EQ(afterCls.row(row), rep(" ", 80)) << row;
  EXPECT_EQ(afterCls.utf8Row(23, 26, 53), "[ DODEZAR INTERNAL CHATTER ]");
}

TEST_F(Chat, CallersCtrlWClearsTheCallersWindow) {
  ScreenCopy s;
  script.type("mine");
  caller("yours");
  caller("\x17");
  shot(s);
  script.press(S::esc());
  chat();
  EXPECT_EQ(s.row(2, 1, 5), "mine ");
  EXPECT_EQ(s.row(13), rep(" ", 80));
}

// "/who" opens the who's-online list; the four characters leave the line and the next
// character lands where the slash was.
TEST_F(Chat, WhoOpensWhosOnline) {
  std::pair<int, int> sysopAt, callerAt;
  script.type("ab/who");
  script.look([&] { sysopAt = cursor(); });
  caller("xyz/WhO");
  caller("!");
  script.look([&] { callerAt = cursor(); });
  script.press(S::esc());
  chat();
  EXPECT_EQ(UpperLayerCalls::get().whosOnline, 2);
  EXPECT_EQ(sysopAt, std::make_pair(3, 2));
  EXPECT_EQ(callerAt, std::make_pair(5, 13));
  EXPECT_EQ(platform::textScreen().cells[platform::cellOffset(4, 13)], '!');
}

TEST_F(Chat, CursorKeysStandForCharacters) {
  ScreenCopy s;
  script.type("ab").press({S::left(), S::ch('c'), S::right(), S::ch('d'), S::down(), S::ch('e')});
  shot(s);
  script.press(S::esc());
  chat();
  EXPECT_EQ(s.row(2, 1, 5), "ac d ");
  EXPECT_EQ(s.row(3, 1, 2), "e ");
}

TEST_F(Chat, AltZInsideTheChatDoesNothing) {
  ScreenCopy s;
  script.type("x").press(S::alt('z')).type("y");
  shot(s);
  script.press(S::esc());
  chat();
  EXPECT_EQ(s.row(2, 1, 3), "xy ");
  EXPECT_EQ(line.output.find("DODEZAR"), line.output.rfind("DODEZAR"));  // built once
}

// Codes a caller types are shown as typed when the window is drawn again: no colour change, no
// field value, no hang-up.
TEST_F(Chat, TypedMacroCodesStayText) {
  ScreenCopy s;
  caller(rep("\r", 9));
  caller("@X4F@USERNAME@ @ZYNCLIK@\r");  // line 10; the Enter scrolls it up to row 21
  shot(s);
  script.press(S::esc());
  chat();
  EXPECT_EQ(s.row(21, 1, 24), "@X4F@USERNAME@ @ZYNCLIK@");
  EXPECT_EQ(s.attribute(1, 21), 0x07);
  EXPECT_TRUE(line.carrierOn);
  EXPECT_EQ(line.events.end(), std::find(line.events.begin(), line.events.end(), "dtr low"));
}

// 255 NUL bytes from the caller stay inside the caller's window.
TEST_F(Chat, ZeroBytesFromTheCallerStayInTheirWindow) {
  ScreenCopy before, after;
  script.type("sysop");
  shot(before);
  caller(std::string(255, '\0'));
  caller("end");
  shot(after);
  script.press(S::esc());
  chat();
  for (int row : {1, 2, 3, 11, 12, 23}) EXPECT_TRUE(after.sameRows(before, row, row)) << row;
  EXPECT_NE(after.row(13), before.row(13));
}

// Control characters either side types are refused: nothing but the chat's own Backspace and
// Enter moves the other side's cursor, and none reaches the caller's terminal.
TEST_F(Chat, ControlCharactersAreRefused) {
  ScreenCopy s;
  std::string controls;
  for (int b = 1; b < 32; ++b)
    if (b != 8 && b != 13 && b != 23 && b != 27) controls += static_cast<char>(b);
  controls += '\x7f';
  caller("a" + controls + "b");
  script.type("c\x07\x0c\x0e" "d");
  shot(s);
  script.press(S::esc());
  chat();
  EXPECT_EQ(s.row(13, 1, 3), "ab ");
  EXPECT_EQ(s.row(2, 1, 3), "cd ");
  for (char c : withoutSequences(line.output)) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_FALSE((b < 32 && b != '\r' && b != '\n' && b != '\b') || b == 0x7f) << int(b);
  }
}

// Keys held down fill the buffer sixteen at a time; everything lands in order.
TEST_F(Chat, HeldDownKeys) {
  ScreenCopy s;
  for (int i = 0; i < 5; ++i) script.burst(std::vector<S::Key>(16, S::ch('k')));
  shot(s);
  script.press(S::esc());
  chat();
  EXPECT_EQ(s.row(2), rep("k", 79) + " ");
  EXPECT_EQ(s.row(3, 1, 2), "k ");
}

}  // namespace
