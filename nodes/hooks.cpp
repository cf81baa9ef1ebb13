#include "nodes/nodes.h"
#include "session/session.h"
#include "toolbox/toolbox.h"

namespace {

constexpr char kSoh = 1;
constexpr int32_t kCheckInterval = 20;  // hundredths of a second

}  // namespace

NodeMessagePoll nodeMessagePoll;

// The supervision tick's full check comes with every 75th poll or output: a few times a second
// while the caller idles, but thousands of times while a caller's typing floods in. Looking
// into the node directory at most every fifth of a second shows a message just as soon.
void pollNodeMessages() {
  NodeMessagePoll& poll = nodeMessagePoll;
  const int32_t now = HundredthsSinceMidnight();
  if (poll.looked && now >= poll.lastLook && now - poll.lastLook < kCheckInterval) return;
  poll.looked = true;
  poll.lastLook = now;
  CheckNodeMessage();
}

void resetNodesState() {
  nodeMessagePoll = NodeMessagePoll{};
}

void installNodeHooks() {
  sessionHooks().whosOnline = WhosOnline;
  sessionHooks().checkNodeMessage = pollNodeMessages;
}

// Control characters go first (InertText), so the only SOH in the result is ours. The output
// path removes every SOH last, after the field codes: an SOH right after an "@" keeps any field
// code from beginning there. A colour code is "@X" and two more characters of this same text,
// so none can reach into the text it is put in.
Str OtherCallerText(const Str& foreign) {
  const Str text = InertText(foreign);
  if (!terminal.macroExpansionEnabled) return text;  // nothing is expanded but colours, nor removed
  Str shown;
  const int n = text.length();
  for (int i = 1; i <= n; ++i) {
    const char c = text.at(i);
    shown += c;
    if (c != '@') continue;
    if (i + 3 <= n && text.at(i + 1) == 'X') {
      shown += text.copy(i + 1, 3);
      i += 3;
    } else {
      shown += kSoh;
    }
  }
  return shown;
}
