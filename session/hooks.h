// Calls that go against the layer order (session below text, sysop, nodes and menu) pass
// through these hooks, installed once at start-up by the program that links the upper layers.
// A hook left empty does nothing, which is what a test of a lower layer wants.
#pragma once
#include "toolbox/pstring.h"

struct SessionHooks {
  // The menu shell's usage screen; does not return.
  void (*usage)() = nullptr;
  // Macro expansion of the output path; empty hook: the text is sent as it is.
  Str (*expandMacros)(const Str& text) = nullptr;
  // The "*" codes in the log file's name (menu layer); empty hook: the name as it is.
  Str (*expandLogFileName)(const Str& name) = nullptr;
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

// The calls through the hooks, each doing what its comment above says when the hook is empty.
namespace hook {
inline void usage() {
  if (auto f = sessionHooks().usage) f();
}
inline Str expandMacros(const Str& text) {
  auto f = sessionHooks().expandMacros;
  return f ? f(text) : text;
}
inline Str expandLogFileName(const Str& name) {
  auto f = sessionHooks().expandLogFileName;
  return f ? f(name) : name;
}
inline void checkNodeMessage() {
  if (auto f = sessionHooks().checkNodeMessage) f();
}
inline void whosOnline() {
  if (auto f = sessionHooks().whosOnline) f();
}
inline void runExternalProgram(const Str& commandLine) {
  if (auto f = sessionHooks().runExternalProgram) f(commandLine);
}
inline void clearMenuReload() {
  if (auto f = sessionHooks().clearMenuReload) f();
}
inline Str versionText() {
  auto f = sessionHooks().versionText;
  return f ? f() : Str();
}
}  // namespace hook
