// chatcfg: the sysop types the multi-line chatter's command line into CONFIG.RA.
#pragma once

// The whole dialogue on the local screen, CONFIG.RA in the current directory; the exit code.
int runChatcfg();
