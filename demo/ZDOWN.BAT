#!/bin/sh
# Alt-R on the demo board: the caller sends the sysop files with ZMODEM. The shell runs this as
# "%RA%\ZDOWN.BAT port speed", on the caller's line, so rz talks to the caller's terminal.
# What arrives goes into the board's uploads directory; a file that is there already is kept and
# the new one renamed. The port and speed are passed as on DOS; rz needs neither.
cd "$(dirname "$0")" && mkdir -p uploads && cd uploads || exit 1
if ! command -v rz >/dev/null 2>&1; then
  printf 'No ZMODEM receiver here: install lrzsz.\r\n'
  sleep 2
  exit 1
fi
printf 'Start a ZMODEM upload in your terminal now (COM%s, %s bps).\r\n' "$1" "$2"
exec rz --binary --rename --restricted --quiet
