/*
 * Holds the single hook table that every hook:: call reads and start-up fills.
 */
#include "session/hooks.h"

SessionHooks& sessionHooks() {
  // Built on first call, with every hook empty, so even callers during static initialisation find
  // it ready.
  static SessionHooks hooks;
  return hooks;
}
