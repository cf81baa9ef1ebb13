// Between nodes: the who's-online list built on USERON.BBS and the nodes' activity files, and
// the online messages that callers on different nodes send each other through the node
// directory.
#pragma once
#include <cstdint>

#include "session/records.h"
#include "toolbox/pstring.h"

// ---- Start-up ------------------------------------------------------------------------------------

// Puts WhosOnline and CheckNodeMessage into the session core's hooks (Ctrl-O, "@WHO@", the
// chat's "/WHO", the supervision tick's full check).
void installNodeHooks();

// When the supervision tick's check last looked into the node directory (it looks at most
// every fifth of a second).
struct NodeMessagePoll {
  int32_t lastLook = 0;
  bool looked = false;
};
extern NodeMessagePoll nodeMessagePoll;

// This layer's state as at start-up: the poll above.
void resetNodesState();

// ---- Who's online -------------------------------------------------------------------------------

constexpr int kListedNodes = 6;
constexpr int kActivityCapacity = 75;

// The live list of up to six nodes; returns on Enter or ESC, or when USERON.BBS gives no record.
// A call while a list is already shown returns at once.
void WhosOnline();

// The text shown for a node's status byte when its activity file cannot be read.
Str NodeStatusText(uint8_t status);

// ---- Node messages -------------------------------------------------------------------------------

// The fifteen-line editor and the append to node n's message file, or the notice why n takes
// no message (this node, a free node, a caller who does not want to be disturbed).
void WriteNodeMessage(int16_t node);
// Shows, deletes and answers this node's received messages; runs inside every key wait.
void CheckNodeMessage();
// CheckNodeMessage, at most every fifth of a second: the supervision tick and each menu start.
void pollNodeMessages();

// nodeDirectory + "NODE" + n + ".RA": the file other nodes append messages for node n to.
Str NodeMessagePath(int32_t node);
// The name a node moves its message file to before showing it, so that a message appended
// while it is shown goes into a new file instead of being deleted unseen.
Str ClaimedMessagePath(int32_t node);

// Text that comes from another caller (a name, a city, an activity text, a message line) made
// safe to send: its "@X" colour codes still colour it, but no field code in it is expanded and
// no control character in it reaches a terminal (InertText), so nothing another caller wrote can
// hang up, open a screen on this node, or drive the viewer's terminal.
Str OtherCallerText(const Str& text);
