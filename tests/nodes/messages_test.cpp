/*
 * Tests for node-to-node messages: writing one with WriteNodeMessage into another node's
 * NODE<n>.RA file, and reading this node's file with CheckNodeMessage. The NodeMessages fixture
 * records external commands instead of running them and writes a five-record online list in which
 * record k is node k. write() plays keys into the editor, receive() appends a message to this
 * node's file in the writer's own layout, and check() runs the reader and expects every scripted
 * step to be used. The last group hooks macro expansion so that a writer can act while a message
 * is on screen, and checks that no message is lost or shown twice between the .RA and .RCV files.
 */
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "nodes/nodes.h"
#include "support/nodes_world.h"
#include "sysop/sysop.h"
#include "text/macros.h"

namespace {

using nodesworld::activityRecorder;
using nodesworld::json;
using nodesworld::NodesWorld;
using nodesworld::RuntimeErrorReported;
using nodesworld::screenNow;
using nodesworld::ScreenShot;

// The arrow keys are the ANSI sequences a terminal sends; SaveAndAbortAnywhereInALine shows what
// the editor does with each of them.
const std::string kCrLf = "\r\n";
const std::string kRight = "\x1b[C";
const std::string kLeft = "\x1b[D";
const std::string kUp = "\x1b[A";
const std::string kDown = "\x1b[B";

// A run of n bytes 0xC4, the byte the screens draw their rules with.
std::string rule(int n) { return std::string(static_cast<size_t>(n), '\xC4'); }
// The "@X0F" colour code, a 79-byte rule and CRLF; a writer puts this between two messages in one
// file, as ASecondMessageIsAppendedAfterTheRule shows.
const std::string kSeparator = "@X0F" + rule(79) + kCrLf;

// A message as the writer on `from` leaves it in the file.
std::string message(int from, const std::string& name, const std::vector<std::string>& lines) {
  // The header opens with the sender's node digit and a backspace, which covers the digit on
  // screen, then a blank line, then each line ended by CRLF; message(1, "Tom Test", {"Hi"}) is
  // "1\bMESSAGE FROM Tom Test AT NODE 1\r\n\r\nHi\r\n".
  std::string m = std::to_string(from) + "\bMESSAGE FROM " + name + " AT NODE " + std::to_string(from) + kCrLf + kCrLf;
  for (const std::string& l : lines) m += l + kCrLf;
  return m;
}

// Global so that the capture-free hook set in SetUp can fill it; SetUp empties it for each test.
std::vector<std::string> ranPrograms;

class NodeMessages : public NodesWorld {
 protected:
  void SetUp() override {
    NodesWorld::SetUp();
    ranPrograms.clear();
    // Commands are recorded rather than run, so a test can check which program a choice would
    // start.
    sessionHooks().runExternalProgram = [](const Str& command) { ranPrograms.push_back(command.str()); };
    // Node 1 is this caller, node 3 is free (an empty record), and nodes 4 and 5 carry attribute
    // bits 3 and 4, which NodesThatTakeNoMessage expects to refuse messages.
    writeOnline(json::array({
        {{"userName", "Tom Test"}},
        {{"userName", "Ann Other"}},
        json::object(),
        {{"userName", "Dee Busy"}, {"attribute", 8}},
        {{"userName", "Flo Busy"}, {"attribute", 16}},
    }));
  }

  // This node's caller writes to `node`, typing `keys` over the line.
  void write(int16_t node, const std::string& keys) {
    script({{5, keys}});
    runChecked([node] { WriteNodeMessage(node); });
  }

  // A message from another node, as its writer would append it to this node's file.
  void receive(int from, const std::string& name, const std::vector<std::string>& lines) {
    // The file is named after session.nodeNumber, so a test that changes the node number receives
    // on that node instead.
    const std::string path = "NODE" + std::to_string(session.nodeNumber) + ".RA";
    const std::string before = nodeFileExists(path) ? nodeFile(path) : "";
    // The separator goes only between messages, so a file's first byte is always a header's node
    // digit.
    writeNodeFile(path, before + (before.empty() ? "" : kSeparator) + message(from, name, lines));
  }

  // The check as it runs inside a key wait; shots[0] is the message screen.
  void check(std::vector<Step> steps) {
    script(std::move(steps));
    runChecked(CheckNodeMessage);
    // A step left unplayed means the reader stopped asking for keys earlier than the test meant.
    EXPECT_TRUE(scriptDone());
  }
};

// ---- Writing ----

TEST_F(NodeMessages, TheEditorScreen) {
  // "/a" aborts, so nothing is written, and shots[0] is the editor as it waits for keys.
  script({{5, ""}, {1, "/a"}});
  runChecked([] { WriteNodeMessage(2); });
  const ScreenShot& editor = shots[0];
  EXPECT_EQ(editor.row(1), rule(2) + "\\ Write to (Ann Other) at node (2) /" + rule(41) + " ");
  EXPECT_EQ(editor.row(17, 1, 27), rule(27));
  EXPECT_EQ(editor.row(17, 28, 53), "\\ /S to Save /A to abort /");
  // The activity is set while writing and set back to the saved text afterwards.
  EXPECT_EQ(activityRecorder.written,
            (std::vector<std::string>{"ZYN-Menu, WRITING MSG TO NODE 2", "ZYN-Menu :User browsing menu 'MAIN'"}));
  // A depth of 0 means the screen saved before the editor has been put back.
  EXPECT_EQ(terminal.screenDepth, 0);
}

struct EditCase {
  const char* name;
  std::string keys;
  bool saved;
  std::vector<std::string> lines;
};

TEST_F(NodeMessages, SaveAndAbortAnywhereInALine) {
  // Each case types into an empty NODE2.RA; "/s" or "/S" anywhere in a line saves the lines so far
  // and drops the rest of the keys, "/a" or "/A" leaves no file at all, and an 80th character on a
  // line starts the next one.
  const EditCase cases[] = {
      {"/s saves at once", "Hello/s", true, {"Hello"}},
      {"/S too", "Hello/S", true, {"Hello"}},
      {"second line", "One\rTwo and/Sthree", true, {"One", "Two and"}},
      {"/a discards", "Hello\rbye/a", false, {}},
      {"/A too", "/A", false, {}},
      {"backspace", "abc\b\bd/s", true, {"ad"}},
      {"backspace at column 1 stays on the line", "\bab/s", true, {"ab"}},
      {"up does nothing, right is a blank, down ends the line",
       "a" + kUp + kRight + "b" + kDown + "c/s", true, {"a b", "c"}},
      {"control characters are refused", "a\x01\x07\x0c\x0e\x18\x7f" "b/s", true, {"ab"}},
      {"left is a backspace", "ab" + kLeft + "c/s", true, {"ac"}},
      {"ESC is ignored", "a\x1b" "b/s", true, {"ab"}},
      {"79 characters end a line", std::string(79, 'x') + "y/s", true, {std::string(79, 'x'), "y"}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed first so that it holds only this case's message, not an append to the
    // one before.
    std::filesystem::remove(root() + "/NODES/NODE2.RA");
    write(2, c.keys);
    if (!c.saved) {
      EXPECT_FALSE(nodeFileExists("NODE2.RA"));
      continue;
    }
    EXPECT_EQ(nodeFile("NODE2.RA"), message(1, "Tom Test", c.lines));
  }
}

TEST_F(NodeMessages, FifteenLinesAreSavedWhenTheLastEnds) {
  std::string keys;
  std::vector<std::string> lines;
  for (int i = 1; i <= 15; ++i) {
    keys += "Line " + std::to_string(i) + "\r";
    lines.push_back("Line " + std::to_string(i));
  }
  // The fifteenth line's CR saves the message at once, so "overflow" is never read by the editor
  // and stays pending.
  write(2, keys + "overflow");
  EXPECT_EQ(nodeFile("NODE2.RA"), message(1, "Tom Test", lines));
  EXPECT_EQ(line.pendingInput(), "overflow");
}

TEST_F(NodeMessages, ASecondMessageIsAppendedAfterTheRule) {
  write(2, "First/s");
  write(2, "Second/s");
  EXPECT_EQ(nodeFile("NODE2.RA"),
            message(1, "Tom Test", {"First"}) + kSeparator + message(1, "Tom Test", {"Second"}));
}

struct RefusalCase {
  const char* name;
  int16_t node;
  int column;
  std::string notice;
};

TEST_F(NodeMessages, NodesThatTakeNoMessage) {
  // Column is where the notice starts on row 1; the notice sits above a 79-byte rule and holds for
  // 300 to 310 quanta when no key is typed.
  const RefusalCase cases[] = {
      {"this node", 1, 33, " YEAH RIGHT ! "},
      {"a free node", 3, 29, " NO ONE ON NODE 3 ! "},
      {"do not disturb, bit 3", 4, 26, " DO NOT DISTURB THIS NODE4 ! "},
      {"do not disturb, bit 4", 5, 26, " DO NOT DISTURB THIS NODE5 ! "},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    activityRecorder.written.clear();
    const long before = idle_.quanta();
    script({{100, ""}});
    runChecked([&] { WriteNodeMessage(c.node); });
    EXPECT_EQ(shots[0].row(1, c.column, c.column + static_cast<int>(c.notice.size()) - 1), c.notice);
    EXPECT_EQ(shots[0].row(2, 1, 79), rule(79));
    EXPECT_EQ(shots[0].attribute(c.column + 1, 1), 0x0F);
    EXPECT_GE(idle_.quanta() - before, 300);
    EXPECT_LE(idle_.quanta() - before, 310);
    // A refused write sets no activity, and the loop after the table checks that none of the five
    // nodes got a file.
    EXPECT_TRUE(activityRecorder.written.empty());
    EXPECT_EQ(terminal.screenDepth, 0);
  }
  for (int node = 1; node <= 5; ++node) EXPECT_FALSE(nodeFileExists("NODE" + std::to_string(node) + ".RA"));
}

TEST_F(NodeMessages, AKeyEndsTheNoticeEarly) {
  const long before = idle_.quanta();
  script({{50, "x"}});
  runChecked([] { WriteNodeMessage(1); });
  EXPECT_LT(idle_.quanta() - before, 60);
}

// A message that cannot be stored (the node directory is not there, the node's file is full)
// is not lost silently: the sender is told and the log says why; the writer is usable again.
TEST_F(NodeMessages, AMessageThatCannotBeStoredIsToldAndLogged) {
  const std::string log = root() + "/ZYN.LOG";
  writeFile("ZYN.LOG", "");
  // The notice shows while the step after the message is played.
  const auto writeAndLook = [this](const std::string& keys) {
    // The second step keeps the script playing after the save, so shots[1] catches the notice
    // while it is up.
    script({{5, keys}, {50, ""}});
    runChecked([] { WriteNodeMessage(2); });
  };
  // The node directory does not exist, so the file cannot be opened; the log line gives DOS error
  // 3 as the reason.
  loadBoard(json{{"nodeDirectory", root() + "/NOWHERE"}, {"logFileName", log}});
  writeAndLook("Hi/s");
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_TRUE(shots[1].shows("MESSAGE NOT DELIVERED !"));
  const std::string first = "> 07-Mar 10:00:00 RA01 ZYN-DOOR :  Message to node 2 not delivered: DOS error 3\r\n";
  EXPECT_EQ(readBytes(log), first);

  loadBoard(json{{"logFileName", log}});
  // The file is left 100 bytes short of 16*1024; the new message is refused as a whole, so the
  // file keeps that exact size.
  writeNodeFile("NODE2.RA", std::string(16 * 1024 - 100, 'x'));
  writeAndLook("Too much/s");
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_TRUE(shots[1].shows("NODE 2 HAS TOO MANY MESSAGES WAITING !"));
  EXPECT_EQ(nodeFile("NODE2.RA").size(), 16u * 1024 - 100);
  EXPECT_EQ(readBytes(log), first + "> 07-Mar 10:00:03 RA01 ZYN-DOOR :  Message to node 2 not delivered: its message file is full\r\n");
  // With the full file gone, the same writer saves normally again.
  std::filesystem::remove(root() + "/NODES/NODE2.RA");
  write(2, "Again/s");
  EXPECT_EQ(nodeFile("NODE2.RA"), message(1, "Tom Test", {"Again"}));
}

// ---- Reading ----

TEST_F(NodeMessages, TwoMessagesArriveTogetherAndAreDeleted) {
  receive(2, "Ann Other", {"First"});
  receive(5, "Flo Busy", {"Second"});
  // Both messages are shown on one screen and a single "c" ends it; afterwards neither NODE1.RA
  // nor NODE1.RCV is left.
  check({{5, "c"}});
  const ScreenShot& screen = shots[0];
  EXPECT_EQ(screen.row(1), std::string(28, ' ') + "Online message recieved" + std::string(29, ' '));
  EXPECT_EQ(screen.attribute(29, 1), 0x0B);
  EXPECT_EQ(screen.row(2), rule(80));
  EXPECT_EQ(screen.row(3).substr(0, 28), "MESSAGE FROM Ann Other AT NO");
  EXPECT_EQ(screen.row(5).substr(0, 6), "First ");
  EXPECT_EQ(screen.row(6, 1, 79), rule(79));
  EXPECT_EQ(screen.attribute(1, 6), 0x0F);
  EXPECT_EQ(screen.row(7).substr(0, 27), "MESSAGE FROM Flo Busy AT NO");
  EXPECT_EQ(screen.row(9).substr(0, 7), "Second ");
  // The choice bar follows the last message, centred on a rule of 22 and 23 bytes.
  EXPECT_EQ(screen.row(10), rule(22) + "[ (C)ONTINUE (R)EPLY (W)HOSONLINE ]" + rule(23));
  EXPECT_FALSE(nodeFileExists("NODE1.RA"));
  EXPECT_FALSE(nodeFileExists("NODE1.RCV"));
  EXPECT_EQ(terminal.screenDepth, 0);
  EXPECT_EQ(activityRecorder.written,
            (std::vector<std::string>{"ZYN-Menu, READING ONLINE RECIEVED MSG", "ZYN-Menu :User browsing menu 'MAIN'"}));
}

TEST_F(NodeMessages, AMessageInterruptsAScreenThatWaitsForAKey) {
  receive(2, "Ann Other", {"Are you there?"});
  // The message screen appears inside GetKey's wait; "c" ends it, and the next key, "x", is the
  // one GetKey returns.
  script({{200, "c"}, {20, "x"}});
  int key = 0;
  runChecked([&] { key = GetKey(); });
  EXPECT_EQ(key, 'x');
  EXPECT_TRUE(shots[0].shows("Are you there?"));
  EXPECT_FALSE(nodeFileExists("NODE1.RA"));
}

TEST_F(NodeMessages, AMessageInTheMiddleOfAnOutputLeavesItsColours) {
  receive(2, "Ann Other", {"Hello"});
  moveCursor(10, 1);
  setColours(0, 7);
  supervision.tickCounter = 73;  // the full check comes with the text's own output
  script({{5, "c"}});
  runChecked([] { sendColoured(1, 14, "Yellow"); });
  EXPECT_TRUE(shots[0].shows("Online message recieved"));
  const ScreenShot after = screenNow();
  EXPECT_EQ(after.row(10, 1, 6), "Yellow");
  // Before the message the cursor was on row 10 with colours 0 and 7; "Yellow" lands on row 10
  // with attribute 0x1E, foreground 14 on background 1, so the message screen put back the cursor
  // and did not leave its own colours.
  EXPECT_EQ(after.attribute(1, 10), 0x1E);
}

TEST_F(NodeMessages, TheTickLooksAtMostEveryFifthOfASecond) {
  // At 20 the first check finds nothing; a check at the same moment and one 19 later do not look
  // at the file, and the one 20 after the first shows it.
  clock_.advance(20);
  sessionHooks().checkNodeMessage();  // nothing there
  receive(2, "Ann Other", {"Soon"});
  sessionHooks().checkNodeMessage();  // the same moment: not looked at again
  EXPECT_TRUE(nodeFileExists("NODE1.RA"));
  clock_.advance(19);
  sessionHooks().checkNodeMessage();
  EXPECT_TRUE(nodeFileExists("NODE1.RA"));
  clock_.advance(1);
  script({{5, "c"}});
  runChecked([] { sessionHooks().checkNodeMessage(); });
  EXPECT_TRUE(shots[0].shows("Soon"));
  EXPECT_FALSE(nodeFileExists("NODE1.RA"));
}

TEST_F(NodeMessages, NothingToShow) {
  // No file, an empty file and a missing directory all show nothing, set no activity, and save no
  // screen.
  check({});  // no file
  writeNodeFile("NODE1.RA", "");
  check({});  // an empty file is left where it is
  EXPECT_TRUE(nodeFileExists("NODE1.RA"));
  loadBoard(json{{"nodeDirectory", root() + "/NOWHERE"}});
  check({});
  EXPECT_EQ(terminal.screenDepth, 0);
  EXPECT_TRUE(activityRecorder.written.empty());
}

struct ChoiceCase {
  const char* name;
  std::string chatter;
  std::vector<std::string> keys;  // the last one ends the prompt
  std::vector<std::string> ran;
};

TEST_F(NodeMessages, TheChoicePromptWithAndWithoutTheChatter) {
  // With a multichat command, "m" runs it with the placeholder unexpanded; without one, M and
  // Right are not choices, and the prompt waits for "c" or CR.
  const ChoiceCase cases[] = {
      {"M starts the chatter", "MCHAT.EXE *N", {"m"}, {"MCHAT.EXE *N"}},
      {"without a chatter M is no choice", "", {"M", "c"}, {}},
      {"Right has the low bits of M and acts like Continue", "MCHAT.EXE *N", {kRight}, {}},
      {"without a chatter Right is no choice either", "", {kRight, "\r"}, {}},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    loadBoard(json{{"multiChatCommand", c.chatter}});
    ranPrograms.clear();
    receive(2, "Ann Other", {"Chat?"});
    std::vector<Step> steps;
    // Each key is its own step, so a key that is not a choice leaves the prompt up until the next
    // one.
    for (const std::string& k : c.keys) steps.push_back({60, k});
    check(steps);
    const std::string bar = shots[0].row(6);
    if (c.chatter.empty()) {
      EXPECT_EQ(bar, rule(22) + "[ (C)ONTINUE (R)EPLY (W)HOSONLINE ]" + rule(23));
    } else {
      EXPECT_EQ(bar, rule(16) + "[ (C)ONTINUE (R)EPLY (W)HOSONLINE (M)ULTICHAT ]" + rule(17));
    }
    // Every shot after the first still shows the message, so no key before the last one left the
    // screen.
    for (size_t i = 1; i < shots.size(); ++i) EXPECT_TRUE(shots[i].shows("Chat?"));  // still waiting
    EXPECT_EQ(ranPrograms, c.ran);
    EXPECT_EQ(terminal.screenDepth, 0);
  }
}

TEST_F(NodeMessages, ReplyWritesToTheSender) {
  receive(2, "Ann Other", {"Ping"});
  // "r" opens the editor to node 2, the sender named by the header, and "Pong/s" saves there; this
  // node's file is gone.
  check({{5, "r"}, {5, "Pong/s"}});
  EXPECT_EQ(nodeFile("NODE2.RA"), message(1, "Tom Test", {"Pong"}));
  EXPECT_FALSE(nodeFileExists("NODE1.RA"));
}

struct OddFileCase {
  const char* name;
  std::string contents;
};

TEST_F(NodeMessages, OddFilesAreShownDeletedAndTheReplyFallsBackToWhosOnline) {
  // None of these starts with a digit from 1 to 9 followed by a backspace, so no sender node can
  // be read; each is still shown and deleted, and "r" opens the who's-online list instead, which
  // ESC then leaves.
  const OddFileCase cases[] = {
      {"not a header", "Hello there\r\n"},
      {"node 10 and up", "12\bMESSAGE FROM Someone AT NODE 12\r\n"},
      {"BS after a letter", "x\bMESSAGE FROM\r\n"},
      {"node 0", "0\bMESSAGE FROM\r\n"},
      {"binary", std::string("\0\xff\x1b[2J\x01\x80\x1a\x02@", 11) + std::string(3000, '\x9c')},
      {"one byte", "2"},
  };
  for (const OddFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeNodeFile("NODE1.RA", c.contents);
    activityRecorder.written.clear();
    check({{5, "r"}, {30, "\x1b"}});
    EXPECT_FALSE(nodeFileExists("NODE1.RA"));
    ASSERT_GE(activityRecorder.written.size(), 2u);
    // Entry 0 is the reading activity, and entry 1 is the list that "r" opened.
    EXPECT_EQ(activityRecorder.written[1], "ZYN-Menu, LOOKING WHO'S ONLINE");
  }
}

TEST_F(NodeMessages, WhosOnlineFromTheMessageScreen) {
  receive(2, "Ann Other", {"Look"});
  check({{5, "W"}, {30, "\x1b"}});
  EXPECT_TRUE(shots[1].shows("Ann Other"));
  EXPECT_TRUE(shots[1].shows("Node 5"));
}

TEST_F(NodeMessages, ReceivedLinesShowTheirColoursButRunNothing) {
  // Static so the capture-free hook can count calls; it is reset because statics outlive a test.
  static int lists = 0;
  lists = 0;
  sessionHooks().whosOnline = [] { ++lists; };
  // Macros in a received name and text are shown as typed, and only the colour code "@X0C" acts;
  // "@X" and a lone "@" are not complete codes and stay as text.
  receive(2, "@SYSOPNAME@", {"@ZYNCLIK@ @WHO@ @USERNAME@ @POS:40@", "@X0CRed @X", "@"});
  check({{5, "c"}});
  EXPECT_EQ(shots[0].row(3).substr(0, 35), "MESSAGE FROM @SYSOPNAME@ AT NODE 2 ");
  EXPECT_EQ(shots[0].row(5).substr(0, 35), "@ZYNCLIK@ @WHO@ @USERNAME@ @POS:40@");
  EXPECT_EQ(shots[0].row(6).substr(0, 7), "Red @X ");
  EXPECT_EQ(shots[0].attribute(1, 6), 0x0C);
  EXPECT_EQ(shots[0].row(7).substr(0, 2), "@ ");
  // The who's-online hook was never called, and no "dtr low" event was sent on the line.
  EXPECT_EQ(lists, 0);
  for (const std::string& event : line.events) EXPECT_NE(event, "dtr low");
}

// A sender's name and lines holding every control byte, DEL and ESC sequences: shown as dots,
// none of them reaches the receiver's terminal; the header's own BS still covers the node
// number, and code page 437 letters stay.
TEST_F(NodeMessages, ControlBytesInAMessageAreInert) {
  // CR and LF would split the line, and Ctrl-Z is dropped instead of shown (see
  // CtrlZTypedIntoAMessageHidesNothingAfterIt), so either would shift the expected columns.
  std::string controls;
  for (int b = 1; b < 32; ++b)
    if (b != '\r' && b != '\n' && b != 0x1a) controls += static_cast<char>(b);
  controls += '\x7f';
  receive(2, "Ann\x07\x1b[6n", {"x" + controls + "y", "\x1b]0;title\x07 M\x81nchen \x9b\xae"});
  check({{5, "c"}});
  // BEL and ESC in the name become 0xFA dots, while the printable "[6n" after them stays.
  EXPECT_EQ(shots[0].row(3).substr(0, 32), "MESSAGE FROM Ann\xFA\xFA[6n AT NODE 2 ");
  EXPECT_EQ(shots[0].row(5).substr(0, controls.size() + 2), "x" + std::string(controls.size(), '\xFA') + "y");
  EXPECT_EQ(shots[0].row(6).substr(0, 21), "\xFA]0;title\xFA M\x81nchen \x9b\xae");
  // The only control bytes allowed out are ESC, CR, LF and BS, which the reader's own colour
  // codes, line ends and header backspace produce.
  for (char c : line.output) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_FALSE((b < 32 && b != 0x1b && b != '\r' && b != '\n' && b != '\b') || b == 0x7f) << int(b);
  }
  EXPECT_EQ(line.output.find("\x1b]"), std::string::npos);
  EXPECT_EQ(line.output.find("\x1b[6n"), std::string::npos);
}

TEST_F(NodeMessages, LongLinesKeepTheirColourCodesWhole) {
  // Codes placed across every position where a 100-character piece could end.
  std::string text;
  while (text.size() < 400) text += "ab@X0Ecd";
  // The 8-byte unit is repeated 50 times into 400 bytes with a code at offsets 2 to 5 of each
  // unit; 100 = 12*8 + 4, so the first 100-byte piece ends in the middle of a code.
  receive(2, "Ann Other", {text});
  check({{5, "c"}});
  std::string shown;
  // The long line wraps over rows 5 to 9; neither '@' nor 'X' there means no code was split and
  // printed as text.
  for (int r = 5; r <= 9; ++r) shown += shots[0].row(r);
  EXPECT_EQ(shown.find('@'), std::string::npos);
  EXPECT_EQ(shown.find('X'), std::string::npos);
  EXPECT_NE(shown.find("abcdabcd"), std::string::npos);
}

TEST_F(NodeMessages, CtrlZTypedIntoAMessageHidesNothingAfterIt) {
  // Ctrl-Z inside a line is dropped, and it does not end the file, so the following message is
  // shown as well.
  receive(2, "Ann Other", {"Hi\x1a there"});
  receive(5, "Flo Busy", {"Next"});
  check({{5, "c"}});
  EXPECT_TRUE(shots[0].shows("Hi there"));
  EXPECT_TRUE(shots[0].shows("Next"));
}

// ---- No message is lost ----

// The output path, running an action once when a text holding `actWhen` is sent: the received
// file is being shown then, and has been read to its end.
std::string actWhen;
std::function<void()> duringDisplay;
// Runs duringDisplay once, the first time a text containing actWhen goes through macro expansion,
// then expands the text as usual.
Str expandAndAct(const Str& text) {
  if (duringDisplay && text.str().find(actWhen) != std::string::npos) {
    // The action is moved out and cleared before it runs, so output made by the action itself
    // cannot set it off a second time.
    auto action = std::move(duringDisplay);
    duringDisplay = nullptr;
    action();
  }
  return ExpandMacros(text);
}

TEST_F(NodeMessages, AMessageAppendedWhileShownIsShownToo) {
  receive(2, "Ann Other", {"First"});
  // A writer that opened the file just before the check took it, and writes only now.
  const int late = ::open((root() + "/NODES/NODE1.RA").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(late, 0);
  sessionHooks().expandMacros = expandAndAct;
  actWhen = "First";
  duringDisplay = [&] {
    const std::string m = kSeparator + message(5, "Flo Busy", {"Late"});
    // A failed ASSERT here only returns from the lambda; the expectations after check() still run.
    ASSERT_EQ(::write(late, m.data(), m.size()), static_cast<ssize_t>(m.size()));
  };
  check({{5, "c"}});
  ::close(late);
  EXPECT_TRUE(shots[0].shows("First"));
  EXPECT_TRUE(shots[0].shows("Late"));
  EXPECT_FALSE(nodeFileExists("NODE1.RA"));
  EXPECT_FALSE(nodeFileExists("NODE1.RCV"));
}

TEST_F(NodeMessages, AMessageWrittenAfterTheFileWasTakenWaitsForTheNextCheck) {
  receive(2, "Ann Other", {"First"});
  sessionHooks().expandMacros = expandAndAct;
  actWhen = "First";
  // While "First" is shown, this process acts as node 2 and writes to node 1, then goes back to
  // node 1 and scripts the "c" that ends the message screen.
  duringDisplay = [this] {
    session.nodeNumber = 2;
    script({{1, "After/s"}});
    WriteNodeMessage(1);
    session.nodeNumber = 1;
    script({{5, "c"}});
  };
  // runChecked rather than check(), because the script for the message screen is only set inside
  // the action.
  runChecked(CheckNodeMessage);
  EXPECT_FALSE(nodeFileExists("NODE1.RCV"));
  // The late message goes into a fresh NODE1.RA, since the check had already taken the old file,
  // and waits there for the next check.
  EXPECT_EQ(nodeFile("NODE1.RA"), message(2, "Tom Test", {"After"}));
  check({{5, "c"}});
  EXPECT_TRUE(shots[0].shows("After"));
  EXPECT_FALSE(shots[0].shows("First"));
  EXPECT_FALSE(nodeFileExists("NODE1.RA"));
}

TEST_F(NodeMessages, AFileTakenByACheckThatWasCutShortIsShownFirst) {
  // A NODE1.RCV left by an interrupted check is shown first, on its own; NODE1.RA waits for the
  // second check.
  writeNodeFile("NODE1.RCV", message(2, "Ann Other", {"Taken earlier"}));
  receive(5, "Flo Busy", {"Waiting"});
  check({{5, "c"}});
  EXPECT_TRUE(shots[0].shows("Taken earlier"));
  EXPECT_FALSE(shots[0].shows("Waiting"));
  check({{5, "c"}});
  EXPECT_TRUE(shots[0].shows("Waiting"));
  EXPECT_FALSE(nodeFileExists("NODE1.RA"));
  EXPECT_FALSE(nodeFileExists("NODE1.RCV"));
}

}  // namespace
