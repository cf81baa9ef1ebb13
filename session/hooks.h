// Calls that go against the layer order (session below text, sysop, nodes and menu) pass
// through these hooks, installed once at start-up by the program that links the upper layers.
// A hook left empty does nothing, which is what a test of a lower layer wants.
#pragma once
#include "text/pstring.h"

struct SessionHooks {
  // The menu shell's usage screen; does not return.
  void (*usage)() = nullptr;
  // Macro expansion of the output path; empty hook: the text is sent as it is.
  Str (*expandMacros)(const Str& text) = nullptr;
  // The host's log file (menu layer).
  void (*writeLogLine)(const Str& text) = nullptr;
  // Looking for messages from other nodes (nodes layer).
  void (*checkNodeMessage)() = nullptr;
  // The who's-online list (nodes layer).
  void (*whosOnline)() = nullptr;
  // An external program run with the session handed over (menu layer).
  void (*runExternalProgram)(const Str& commandLine) = nullptr;
  // The menu shell's flag that ends a menu cycle.
  void (*clearMenuReload)() = nullptr;
  // The shell's version text (menu layer) for the version macro code; empty hook: empty text.
  Str (*versionText)() = nullptr;
};

SessionHooks& sessionHooks();
