#!/bin/sh
# Alt-F3 on the demo board: a small sysop command, run on the caller's line. Its command line in
# CONFIG.RA is "%BOARD%\INFO.BAT *N *F": the path in DOS form, the node number, and the caller's
# first name, which also comes as $ZYN_FIRST (see "What a program receives" in README.md).
printf '\033[0m\033[2J\033[H\033[1;33mA word from the harbour keeper\033[0m\r\n\r\n'
printf 'Hello %s, you are on node %s. The harbour clock says %s.\r\n' "$2" "$1" "$(date '+%H:%M')"
sleep 3
