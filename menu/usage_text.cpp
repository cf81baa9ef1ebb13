/*
 * Answers the information options before the session starts. "--version" prints the version and
 * ends the process at once. A help option only registers printUsageText as an exit action, so the
 * usage text appears after the terminal is restored. Arguments are scanned in order, and the first
 * one of either kind decides.
 */
#include "menu/usage_text.h"

#include <cstdio>
#include <string>

#include "menu/program.h"
#include "platform/process.h"
#include "toolbox/toolbox.h"

namespace {

constexpr const char* kUsageText =
    "Usage: zyn-menu /B<speed> /P<port> /N<node> [/L] [/WSLICE] [/NORUN]\n"
    "       zyn-menu /H | /? | --help | --version\n"
    "Menu shell door for one caller on one node of an RA-compatible BBS.\n"
    "  /B<speed>  connection speed in bps; 0 means a local session\n"
    "  /P<port>   the caller's port: ZYN_COM<port> says where the caller is; 0 means local\n"
    "  /N<node>   node number\n"
    "  /L         local session on this terminal\n"
    "  /WSLICE    accepted for compatibility\n"
    "  /NORUN     hand every menu command back to the host\n"
    "  /H, /?     the title screen and this text\n"
    "Options may begin with - instead of /. Start it in the node's working directory,\n"
    "which holds the caller's EXITINFO.BBS, with RA set to the host's directory.\n"
    "ZYN_COM1=listen:2323:utf8 waits for one telnet caller (a UTF-8 terminal) on port 2323.\n"
    "Environment: RA, ZYN_COM<n>, ZYN_DRIVE_<X>, ZYN_SYSOP_SOCKET, ZYN_SCREEN_DUMP,\n"
    "ZYN_DOOR_LINE, COMSPEC, TEMP, TMP. Manual: zyn-menu(1).\n";

// The session core's help options, matched as it matches options: upper-cased, at the start.
bool asksForHelp(const char* argument) {
  const Str upper = UpperCase(Str(argument));
  // Str positions count from 1, so a match at 1 means the option begins the argument. For example,
  // "--help" upper-cases to "--HELP": "-H" is found at 2, which does not count, but "--HELP" is
  // found at 1, which does. "/HELP" also matches "/H".
  for (const char* option : {"/H", "-H", "/?", "-?", "--HELP"})
    if (upper.find(option) == 1) return true;
  return false;
}

void printUsageText() {
  std::fputs(kUsageText, stdout);
  std::fflush(stdout);
}

}  // namespace

void answerInformationOptions(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    // This match is exact and case-sensitive, unlike the help options.
    if (std::string(argv[i]) == "--version") {
      std::printf("zyn-menu %s\n", std::string(shellVersion().view()).c_str());
      std::fflush(stdout);
      platform::processExit(0);
    }
    // Exit actions run last registered first: this one comes after the terminal is restored.
    if (asksForHelp(argv[i])) {
      platform::atProcessExit(printUsageText);
      // Returning here registers the exit action once, even when several help options are given.
      return;
    }
  }
}
