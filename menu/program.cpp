/*
 * Starts the shell: installShell, called first, points the session hooks at the shell's usage
 * screen, version text and reload flag and installs the macro, node and external-program hooks;
 * startProgram then brings up the text and session layers, sets the version and activity prefix,
 * parses the command line and checks for "/NORUN". resetMenuLayer and resetAllLayers return layers
 * to their start-up state.
 */
#include "menu/program.h"

#include "menu/external.h"
#include "menu/menu.h"
#include "menu/shell.h"
#include "nodes/nodes.h"
#include "platform/console.h"
#include "platform/process.h"
#include "session/session.h"
#include "sysop/sysop.h"
#include "text/crunched.h"
#include "text/macros.h"
#include "toolbox/toolbox.h"

ProgramState program;

namespace {

constexpr auto kVersionStem = scrambled("1.0");
constexpr auto kActivityPrefix = scrambled("ZYN-Menu");

}  // namespace

// Appending "6" to the unscrambled stem gives "1.06".
Str shellVersion() { return Unscramble(kVersionStem.str()) + "6"; }

void showUsageScreen() {
  platform::consoleSetAttribute(0x0F);
  platform::consoleSetWindow(1, 1, 80, 25);
  platform::consoleClearWindow();
  DrawCrunchedScreen(TitleScreen, TitleScreenLength);
  SetCursor(1, 22);
  // The title screen goes with the terminal's alternate screen; this line stays.
  platform::reportAtExit("usage: zyn-menu /B<speed> /P<port> /N<node> [/L] [/WSLICE] [/NORUN] [/H | /?]", false);
  exitProgram(0);
}

void installShell() {
  SessionHooks& hooks = sessionHooks();
  // A blank SessionHooks first clears any hook left from an earlier install.
  hooks = SessionHooks{};
  hooks.usage = showUsageScreen;
  hooks.versionText = [] { return program.versionText; };
  hooks.clearMenuReload = [] { program.menuReloadRequested = false; };
  installMacroHooks();
  installNodeHooks();
  installExternalPrograms();
}

void resetMenuLayer() {
  static const Menu blank;  // large: one empty menu to copy from, not one on the stack per reset
  menu = blank;
  handOverName = Str();
  returnRecord = MenuRecord();
  program = ProgramState{};
  releasePromptLines();
  resetDecorations();
}

void resetAllLayers() {
  resetMenuLayer();
  resetNodesState();
  resetSysopLayer();
  resetTextLayer();
  resetSessionLayer();
}

void startProgram(int argc, const char* const* argv) {
  initTextLayer(argc > 0 ? argv[0] : "");
  initSessionCore();
  program.savedSelection = 0;
  program.versionText = shellVersion();
  activity.prefix = Unscramble(kActivityPrefix.str());
  parseCommandLine(argc - 1, argv + 1);
  program.runCommands = true;
  // Argument 0 is the program name, so the scan starts at 1; the switch matches in any letter
  // case, and a null argument counts as empty.
  for (int i = 1; i < argc; ++i)
    if (UpperCase(Str(argv[i] ? argv[i] : "")) == "/NORUN") program.runCommands = false;
}
