// The who's-online list: up to six nodes from USERON.BBS, each with the first line of its
// activity file, redrawn where something changed about five times a second.
#include "nodes/node_files.h"
#include "nodes/nodes.h"
#include "platform/console.h"
#include "session/session.h"
#include "sysop/glyphs.h"
#include "sysop/sysop.h"
#include "toolbox/toolbox.h"

namespace {


struct WhosOnlineState {
  OnlineRecord current[kListedNodes];
  OnlineRecord previous[kListedNodes];
  Str activity[kListedNodes];
  Str previousActivity[kListedNodes];
  int count = 0;
  Str savedActivity;
  bool firstDraw = true;
};
WhosOnlineState state;
bool listShown = false;  // the busy flag: a nested call returns at once

const char* const kStatusTexts[] = {
    "Browsing a menu", "Up/down loading", "Read/post messages", "",
    "Chatting with sysop", "Answering question", "RTC", "New user logon",
};

// ---- Reading ----

// A short last record (the host writing it, or a file cut short) ends the list; the next
// refresh reads it whole.
void readOnlineFile() {
  for (int k = 0; k < kListedNodes; ++k) {
    state.previous[k] = state.current[k];
    state.previousActivity[k] = state.activity[k];
  }
  state.count = 0;
  const Str path = NormaliseDirectory(Str(platform::getEnv("RA"))) + "USERON.BBS";
  platform::DosFile file;
  if (nodefiles::openWithRetries(path, file) != platform::kDosOk) return;
  while (state.count < kListedNodes) {
    OnlineRecord record;
    const int error = platform::dosRead(file, record.raw, OnlineRecord::kSize);
    if (error == platform::kDosReadPastEnd) break;
    if (error != platform::kDosOk) {
      platform::dosClose(file);
      platform::runtimeError(error, "WhosOnline (USERON.BBS)");
    }
    state.current[state.count++] = record;
  }
  platform::dosClose(file);
}

// The first line of the node's activity file (CR or LF ends it, as does Ctrl-Z), else the
// status text.
Str readActivityText(int node, uint8_t status) {
  const Str fallback = NodeStatusText(status);
  if (!host.config) return fallback;
  const Str path = activityFilePath(node);
  platform::DosFile file;
  if (nodefiles::openWithRetries(path, file) != platform::kDosOk) return fallback;
  char buffer[kActivityCapacity];
  size_t got = 0;
  const int error = platform::dosRead(file, buffer, sizeof buffer, &got);
  platform::dosClose(file);
  if (error != platform::kDosOk && error != platform::kDosReadPastEnd) return fallback;
  size_t n = 0;
  while (n < got && buffer[n] != '\r' && buffer[n] != '\n' && buffer[n] != 0x1A) ++n;
  return Str(buffer, n);
}

// ---- Drawing ----

void drawFrame() {
  pushScreen();
  clearScreen();
  moveCursor(1, 1);
  const Str rowDots = Repeated('.', 77);
  for (int k = 1; k <= state.count; ++k) {
    sendColouredLine(0, 1,
                     Str("\xDA\\@X0FN@X07o@X08d@X07e @X0F") + NumberToText(k) +
                         "@X01/'~*-,._.,-*~'`^`'~*-,._.,-*~'`^`'~*-,._.,-*~'`^" + "`'~*-,._.,-*~'`^`'~*\xC4\xC4\xBF");
    sendColouredLine(0, 1, Str(":@X08") + rowDots + "@X01\xB3");
    sendColouredLine(0, 1, Str("\xF9@X08") + rowDots + "@X01\xB3");
    if (k < state.count) {
      sendColouredLine(0, 1,
                       "\xC0\xC4\xC4*~'`^`'~*-,._.,-*~'`^`'~*-,._.,-*~'`^`'~*-,._.,-*~'`^`'~*-,._.,-*~'`^`'~*\xC4\xC4\xD9");
    } else {
      sendColoured(0, 1,
                   Str("\xC0\xC4\xC4*~'`^`'~*-,._.,-*@X0F/ @X09(R)@X0Bedraw @X09(1..") + NumberToText(state.count) +
                       ")@X0BSend" + " Message to node @X0F\\@X01*-,._.,-*~'`^`'~*\xC4\xC4\xD9");
    }
  }
}

void drawNameRow(int k, const OnlineRecord& record) {
  const int row = 4 * k - 2;
  moveCursor(row, 2);
  sendText(Str("@X08") + Repeated('.', 77));
  if (record.userName().empty()) {
    moveCursor(row + 1, 2);
    sendText(Str("@X08") + Repeated('.', 77));
    return;
  }
  moveCursor(row, 3);
  sendText(Str("@X0F.") + OtherCallerText(record.userName()) + ".");
  moveCursor(row, 39);
  sendText(Str(".@X03") + OtherCallerText(record.city()) + "@X0F.");
  moveCursor(row, 65);
  sendText(Str(".@X03") + NumberToText(record.calls()) + "@X0F.");
  moveCursor(row, 72);
  sendText(record.baud() == 0 ? Str(".@X03LOCAL@X0F.") : Str(".@X03") + NumberToText(record.baud()) + "@X0F.");
}

void drawActivityRow(int k, const Str& text) {
  moveCursor(4 * k - 1, 2);
  sendText(Str("@X08") + Repeated('.', (kActivityCapacity - text.length()) / 2));
  if (!text.empty()) sendText(Str("@X0F.@X0B") + OtherCallerText(text) + "@X0F.");
  sendText("@X08");
  while (platform::consoleWhereX() < 79) sendText(".");
}

void updateRows() {
  for (int k = 1; k <= state.count; ++k) {
    const OnlineRecord& record = state.current[k - 1];
    const Str name = record.userName();
    if (!(name == state.previous[k - 1].userName())) {
      drawNameRow(k, record);
      // A free node's activity row is dotted now; the next caller's text must draw again.
      if (name.empty()) state.activity[k - 1] = Str();
    }
    if (name.empty()) continue;
    state.activity[k - 1] = readActivityText(k, record.status());
    if (!(state.activity[k - 1] == state.previousActivity[k - 1])) drawActivityRow(k, state.activity[k - 1]);
  }
}

// ---- The run ----

bool keyWaiting() { return localKeyPressed() || remoteKeyReady(); }

// The caller's activity and the screen as they were. The busy flag goes last (when the run
// returns), so that nothing shown while the screen comes back opens a second list.
void endRun() {
  writeActivity(state.savedActivity);
  popScreen();
}

// What a key does in the list: true to leave it, false to go on; `refresh` when R asks for it.
bool actOnKey(int key, bool& refresh) {
  refresh = false;
  if (key >= '1' && key < '1' + state.count) {
    WriteNodeMessage(static_cast<int16_t>(key - '0'));
    while (keyWaiting()) GetKey();
  } else if (key == 'R' || key == 'r') {
    refresh = true;
  } else if (key == kKeyEnter || key == kKeyEscape) {
    return true;
  }
  return false;
}

}  // namespace

Str NodeStatusText(uint8_t status) { return status < 8 ? Str(kStatusTexts[status]) : Str(); }

void WhosOnline() {
  if (listShown) return;
  nodefiles::BusyFlag busy(listShown);
  state = WhosOnlineState{};
  state.savedActivity = activity.lastText;
  for (;;) {
    readOnlineFile();
    if (state.count == 0) {
      // A list that was never shown leaves the activity file as it was: a caller who keeps
      // asking while USERON.BBS is missing costs no file writes.
      if (!state.firstDraw) endRun();
      return;
    }
    if (state.firstDraw) {
      writeActivity(nodefiles::activityOf(", LOOKING WHO'S ONLINE"));
      drawFrame();
      state.firstDraw = false;
    }
    updateRows();
    if (platform::consoleWhereY() < 24) moveCursor(24, 80);
    bool refresh = false;
    while (!refresh) {
      waitInterruptible(20);
      if (!keyWaiting()) break;
      if (actOnKey(GetKey(), refresh)) {
        endRun();
        return;
      }
    }
  }
}
