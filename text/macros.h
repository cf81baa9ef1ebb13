// Macro codes: the "@X" colour codes and the "@...@" field codes that every text shown to the
// caller may carry, expanded on the way out by ExpandMacros.
#pragma once
#include <cstdint>

#include "session/records.h"
#include "toolbox/pstring.h"

// What ExpandMacros knows of the other nodes: USERON.BBS as read at most once per clock
// second, for the whole run.
struct NodeListCache {
  static constexpr int kSlots = 10;
  OnlineRecord records[kSlots];  // node n in records[n - 1]
  uint8_t count = 0;
  int32_t lastRead = 0;  // seconds since midnight
  bool initialised = false;
  uint32_t fileReads = 0;  // how often USERON.BBS was read
};
extern NodeListCache nodeListCache;
// This layer's program-wide state as at start-up.
void resetTextLayer();

// Expands the colour codes always, the field codes while macro expansion is on. A value that a
// code puts into the text is output, never read again as a code.
Str ExpandMacros(const Str& text);
// A text that the output path shows as written, codes and all: every "@" is followed by an SOH,
// which keeps any code from beginning there and which ExpandMacros removes last. For values
// from outside (other callers' names, messages) put into a text that is sent with macro
// expansion on.
Str MacroLiteral(const Str& text);
// Deletes every "@X" colour code (four characters), for measuring visible lengths.
Str StripColourCodes(const Str& text);
// The caller's daily kilobyte limit for the session's connection speed (LIMITS.RA).
uint16_t CallerKilobyteLimit();
// Puts ExpandMacros on the output path (sessionHooks().expandMacros).
void installMacroHooks();
