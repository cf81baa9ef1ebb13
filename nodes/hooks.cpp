#include "nodes/nodes.h"
#include "session/session.h"

namespace {
constexpr char kSoh = 1;
}

NodeHooks& nodeHooks() {
  static NodeHooks hooks;
  return hooks;
}

void installNodeHooks() {
  sessionHooks().whosOnline = WhosOnline;
  sessionHooks().checkNodeMessage = CheckNodeMessage;
}

// The output path removes every SOH last, after the field codes: an SOH right after an "@"
// keeps any field code from beginning there. A colour code is "@X" and two more characters of
// this same text, so none can reach into the text it is put in.
Str OtherCallerText(const Str& text) {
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
