// zyn-console PATH: attaches to a shell's sysop socket (ZYN_SYSOP_SOCKET) from this terminal.
#include <cstdio>
#include <cstring>

#include "platform/sysop_console_client.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs("usage: zyn-console PATH\n"
               "Attaches this terminal to the sysop socket PATH of a running zyn-menu\n"
               "(ZYN_SYSOP_SOCKET). Ctrl-] detaches; the caller's session goes on.\n",
               argc == 2 ? stdout : stderr);
    return argc == 2 ? 0 : 2;
  }
  return platform::runSysopConsoleClient(argv[1]);
}
