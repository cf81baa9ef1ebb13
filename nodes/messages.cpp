// Online messages between nodes: the fifteen-line editor that appends a message to another
// node's message file, and the check that shows this node's file, deletes it and offers to
// continue, reply, look who is online or start the multi-line chatter.
#include <string>

#include "nodes/node_files.h"
#include "nodes/nodes.h"
#include "platform/files.h"
#include "session/session.h"
#include "sysop/glyphs.h"
#include "sysop/sysop.h"
#include "text/macros.h"
#include "toolbox/toolbox.h"

namespace {

constexpr int kMessageLines = 15;
constexpr int kLineCapacity = 80;
constexpr char kCtrlZ = 26;
// A node's message file takes no more once it is this long (a dozen full messages), so that a
// caller cannot fill the disk through another node; the reader's check empties it.
constexpr long kMessageFileLimit = 16 * 1024;
const char* const kCrLf = "\r\n";
const char* const kWaitingExtension = ".RA";
const char* const kClaimedExtension = ".RCV";

struct EditorState {
  Str lines[kMessageLines];
  int line = 1;
  int column = 1;
  Str savedActivity;
};
bool editorShown = false;  // the writer's busy flag
EditorState editor;

bool messageShown = false;  // the message screen's busy flag

struct ReaderState {
  Str savedActivity;
  Str firstLine;
};
ReaderState reader;

Str rule(int n) { return Repeated(glyph::kSingleHorizontal, n); }

// ---- Writing ----

void showNotice(const Str& notice) {
  pushScreen();
  clearToTop();
  sendColouredLine(0, 15, notice);
  sendColouredLine(0, 8, rule(79));
  waitInterruptible(300);
  popScreen();
}

// Why node n takes no message, or empty when it does.
Str refusalFor(int16_t n) {
  const Str node = NumberToText(n);
  if (n == session.nodeNumber) return "@POS:32@ YEAH RIGHT ! ";
  if (ExpandMacros(Str("@USERON") + node + "CALLS@").empty()) return Str("@POS:28@ NO ONE ON NODE ") + node + " ! ";
  if (ExpandMacros(Str("@USERON") + node + "DISTURB@") == "ON")
    return Str("@POS:25@ DO NOT DISTURB THIS NODE") + node + " ! ";
  return Str();
}

void drawEditor(int16_t n) {
  const Str name = ExpandMacros(Str("@USERON") + NumberToText(n) + "NAME@");
  sendColoured(0, 8,
               Str("\xC4\xC4@X0F\\ Write to (") + OtherCallerText(name) + ") at node (" + NumberToText(n) + ") /@X08");
  sendText(rule(50 - name.length()) + " ");
  sendColoured(0, 8, Str("\x1b[15B") + rule(79));
  sendColoured(0, 15, "@POS:27@@X0F\\ /S to Save /A to abort /");
  moveCursor(2, 1);
  editor.line = 1;
  editor.column = 1;
}

// One key into the editor: echoed, stored in the current line, the line ended by Enter or at
// the 79th character. Control characters other than Enter and Backspace are refused, so that
// nothing typed here can drive the receiver's terminal; Up, which would type a NUL, does nothing,
// and so do the other extended keys, whose scan codes are no characters.
void typeKey(int key) {
  char c;
  switch (key) {
    case kKeyUp: c = kKeyNul; break;
    case kKeyDown: c = kKeyEnter; break;
    case kKeyRight: c = ' '; break;
    case kKeyLeft: c = kKeyBackspace; break;
    default:
      if (key >= kKeyExtended) return;  // another extended key (Del, Home, ...) types no character
      c = static_cast<char>(key);
      break;
  }
  if (c != kKeyEnter && c != kKeyBackspace && !IsInertCharacter(c)) return;
  moveCursor(editor.line + 1, editor.column);
  sendColoured(0, 7, Str::ofChar(c));
  Str& line = editor.lines[editor.line - 1];
  if (c != kKeyLineFeed && c != kKeyEnter && c != kKeyEscape && line.length() < kLineCapacity) line += c;
  if (c == kKeyBackspace) {
    sendColoured(0, 7, " \b");
    editor.column = editor.column - 2 < 0 ? 0 : editor.column - 2;
    line.setLength(line.length() - 2);
  }
  ++editor.column;
  if (editor.column == 80 || c == kKeyEnter) {
    ++editor.line;
    editor.column = 1;
    moveCursor(editor.line + 1, 1);
  }
}

// Appends the message to node n's file in one write, so that a reader never sees half of it:
// after a separator when the file holds messages already, else as the first in a new file (a
// reader may have just taken the old one away).
void saveMessage(int16_t n, int lastLine) {
  const Str sender = NumberToText(session.nodeNumber);
  std::string body = (sender + "\b" + "MESSAGE FROM " + host.exitInfo->userName() + " AT NODE " + sender).str();
  body += kCrLf;
  body += kCrLf;
  for (int i = 1; i <= lastLine; ++i) {
    body += ReplaceCode(editor.lines[i - 1], "/S", "").str();
    body += kCrLf;
  }
  const std::string separator = (Str("@X0F") + rule(79)).str() + kCrLf;
  bool full = false;
  const int error =
      platform::appendToSharedFile(NodeMessagePath(n).view(), body, separator, kMessageFileLimit, &full);
  if (error == platform::kDosOk) return;
  // The sender learns that the message did not go, and the sysop why.
  writeLogLine(Str("ZYN-DOOR :  Message to node ") + NumberToText(n) + " not delivered: " +
                     (full ? Str("its message file is full") : Str("DOS error ") + NumberToText(error)));
  showNotice(full ? Str("@POS:22@ NODE ") + NumberToText(n) + " HAS TOO MANY MESSAGES WAITING ! "
                  : Str("@POS:27@ MESSAGE NOT DELIVERED ! "));
}

void editMessage(int16_t n) {
  for (;;) {
    const int key = GetKey();
    if ((key & 0xFF) != kKeyNone && (key & 0xFF) != kKeyEscape) typeKey(key);
    if (editor.line > kMessageLines) {
      saveMessage(n, kMessageLines);
      return;
    }
    const Str line = UpperCase(editor.lines[editor.line - 1]);
    if (line.find("/A") != 0) return;
    if (line.find("/S") != 0) {
      saveMessage(n, editor.line);
      return;
    }
  }
}

// ---- Reading ----

// The received file as text lines, each sent in pieces that never cut a colour code, and only
// its colour codes expanded. CR, CR LF and LF end a line; Ctrl-Z is passed over, so that one
// typed into a message cannot hide the messages after it.
class MessageLines {
 public:
  static constexpr int kPiece = 100;

  Str firstLine;

  void put(char c) {
    if (c == kCtrlZ) return;
    if (c == '\n' && afterCr_) {
      afterCr_ = false;
      return;
    }
    afterCr_ = c == '\r';
    if (c == '\r' || c == '\n') {
      send(piece_);
      piece_ = Str();
      sendText(kCrLf);
      inFirstLine_ = false;
      lineLength_ = 0;
      return;
    }
    if (inFirstLine_) firstLine += c;
    if (lineLength_++ == 0) lineStart_ = c;
    if (c == kKeyBackspace && lineLength_ == 2 && lineStart_ >= '1' && lineStart_ <= '9') {
      // A header's own BS, by which the header text covers the sender's node number; every
      // other control character is made inert on the way out.
      send(piece_);
      piece_ = Str();
      sendText("\b");
      return;
    }
    piece_ += c;
    if (piece_.length() >= kPiece) {
      const int keep = colourCodeBeginning();
      send(piece_.copy(1, piece_.length() - keep));
      piece_ = piece_.copy(piece_.length() - keep + 1, keep);
    }
  }

  void finish() {
    send(piece_);
    piece_ = Str();
  }

 private:
  static void send(const Str& piece) {
    if (!piece.empty()) sendText(OtherCallerText(piece));
  }

  // How many characters at the end of the piece may be the beginning of a colour code.
  int colourCodeBeginning() const {
    const int n = piece_.length();
    if (n >= 3 && piece_.at(n - 2) == '@' && piece_.at(n - 1) == 'X') return 3;
    if (n >= 2 && piece_.at(n - 1) == '@' && piece_.at(n) == 'X') return 2;
    if (piece_.at(n) == '@') return 1;
    return 0;
  }

  Str piece_;
  int lineLength_ = 0;
  char lineStart_ = 0;
  bool afterCr_ = false;
  bool inFirstLine_ = true;
};

struct MessageFiles {
  long waiting = -1;  // size of NODE<n>.RA, -1 when there is none
  long claimed = -1;  // size of the file a check took and did not finish showing
};

MessageFiles lookForMessageFiles(int32_t node) {
  MessageFiles files;
  const Str stem = Str("NODE") + NumberToText(node);
  const Str waitingName = stem + kWaitingExtension;
  const Str claimedName = stem + kClaimedExtension;
  // One directory search finds both.
  const Str mask = NormaliseDirectory(host.config->nodeDirectory()) + stem + ".*";
  constexpr uint8_t kAnyAttributes =
      platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem | platform::kAttrArchive;
  for (const platform::FoundFile& found : platform::findFiles(mask.view(), kAnyAttributes)) {
    const Str name = UpperCase(Str(found.name));
    if (name == waitingName) files.waiting = found.size;
    if (name == claimedName) files.claimed = found.size;
  }
  return files;
}

// The file to show: one a check took earlier and did not finish with, else this node's
// message file, taken away under the node's own name first. Empty when there is nothing.
Str takeMessageFile(int32_t node) {
  const MessageFiles files = lookForMessageFiles(node);
  const Str claimed = ClaimedMessagePath(node);
  if (files.claimed > 0) return claimed;
  if (files.waiting <= 0) return Str();
  if (files.claimed == 0) platform::deleteFile(claimed.view());
  const Str waiting = NodeMessagePath(node);
  // A file that cannot be renamed is shown where it is.
  return platform::renameFile(waiting.view(), claimed.view()) == platform::kDosOk ? claimed : waiting;
}

// Opened for writing too where it may be, as some file systems lock only such files.
int openMessageFile(const Str& path, platform::DosFile& file) {
  if (platform::dosOpen(path.view(), platform::OpenMode::ReadWrite, file, platform::Trust::Foreign) ==
      platform::kDosOk)
    return platform::kDosOk;
  return nodefiles::openWithRetries(path, file);
}

// Shows the file (when it could be opened); then waits for a writer that opened it before it was
// taken and is still appending, reads on to the end, and deletes it.
void showAndDelete(platform::DosFile& file, const Str& path) {
  if (!file.isOpen()) return;
  MessageLines lines;
  auto readToTheEnd = [&] {
    char buffer[4096];
    for (;;) {
      size_t got = 0;
      const int error = platform::dosRead(file, buffer, sizeof buffer, &got);
      for (size_t i = 0; i < got; ++i) lines.put(buffer[i]);
      if (error != platform::kDosOk) break;
    }
  };
  readToTheEnd();
  platform::waitForSharedAppends(file);
  readToTheEnd();
  platform::deleteFile(path.view());
  platform::dosClose(file);
  lines.finish();
  reader.firstLine = lines.firstLine;
}

bool isChoice(int key, bool withChatter) {
  switch (key & 0xFF) {
    case kKeyEnter: case 'C': case 'R': case 'W': case 'c': case 'r': case 'w':
      return true;
    case 'M': case 'm':
      return withChatter;
    default:
      return false;
  }
}

void reply() {
  const Str& first = reader.firstLine;
  if (first.length() >= 2 && first.at(2) == kKeyBackspace && first.at(1) >= '1' && first.at(1) <= '9') {
    WriteNodeMessage(static_cast<int16_t>(first.at(1) - '0'));
  } else {
    WhosOnline();
  }
}

void messageScreen(platform::DosFile& file, const Str& path) {
  reader.savedActivity = activity.lastText;
  writeActivity(nodefiles::activityOf(", READING ONLINE RECIEVED MSG"));
  nodefiles::BusyFlag busy(messageShown);
  pushScreen();
  clearToTop();
  sendColouredLine(0, 11, Repeated(' ', 28) + "Online message recieved");
  sendColoured(0, 8, rule(80) + "@X0F");
  reader.firstLine = Repeated(' ', 48);
  showAndDelete(file, path);

  const Str chatter = host.config->multiChatCommand();
  const bool withChatter = !chatter.empty();
  if (withChatter) {
    sendColoured(0, 8, rule(16) + "@X0F[ (C)ONTINUE (R)EPLY (W)HOSONLINE (M)ULTICHAT ]@X08" + rule(17));
  } else {
    sendColoured(0, 8, rule(22) + "@X0F[ (C)ONTINUE (R)EPLY (W)HOSONLINE ]@X08" + rule(23));
  }
  int key;
  do key = GetKey();
  while (!isChoice(key, withChatter));
  clearToTop();
  switch (key) {
    case 'M': case 'm':
      if (withChatter) hook::runExternalProgram(chatter);
      break;
    case 'R': case 'r':
      reply();
      break;
    case 'W': case 'w':
      WhosOnline();
      break;
    default:
      break;
  }
  while (localKeyPressed() || remoteKeyReady()) GetKey();
  popScreen();
  writeActivity(reader.savedActivity);
}

}  // namespace

Str NodeMessagePath(int32_t node) {
  return NormaliseDirectory(host.config->nodeDirectory()) + "NODE" + NumberToText(node) + kWaitingExtension;
}

Str ClaimedMessagePath(int32_t node) {
  return NormaliseDirectory(host.config->nodeDirectory()) + "NODE" + NumberToText(node) + kClaimedExtension;
}

void WriteNodeMessage(int16_t n) {
  if (editorShown || !host.config || !host.exitInfo) return;
  const Str refusal = refusalFor(n);
  if (!refusal.empty()) {
    showNotice(refusal);
    return;
  }
  pushScreen();
  editor.savedActivity = activity.lastText;
  writeActivity(nodefiles::activityOf(", WRITING MSG TO NODE ") + NumberToText(n));
  nodefiles::BusyFlag busy(editorShown);
  for (Str& line : editor.lines) line = Str();
  clearToTop();
  drawEditor(n);
  editMessage(n);
  popScreen();
  writeActivity(editor.savedActivity);
}

void CheckNodeMessage() {
  if (messageShown || !host.config || !host.exitInfo) return;
  const Str path = takeMessageFile(session.nodeNumber);
  if (path.empty()) return;
  // Something planted under this node's own name (a symlink, a FIFO) is no message: it goes, or
  // it would stand in the way of every message after it.
  platform::DosFile file;
  if (openMessageFile(path, file) == platform::kDosFileNotFound) {
    platform::deleteFile(path.view());
    return;
  }
  // The screen's own macro codes are expanded whatever output the check interrupted, and that
  // output goes on in its own colours.
  const bool expanding = terminal.macroExpansionEnabled;
  const int16_t foreground = terminal.currentForeground, background = terminal.currentBackground;
  terminal.macroExpansionEnabled = true;
  messageScreen(file, path);
  if (foreground >= 0 && background >= 0) setColours(background, foreground);
  terminal.macroExpansionEnabled = expanding;
}
