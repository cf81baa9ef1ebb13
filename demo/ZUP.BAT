#!/bin/sh
# Alt-U on the demo board: the sysop sends the caller files with ZMODEM. The shell runs this as
# "%RA%\ZUP.BAT port speed file...", on the caller's line, so sz talks to the caller's terminal.
# File names are taken in the board's files directory (try TIDES.TXT).
cd "$(dirname "$0")/files" || exit 1
shift 2
if ! command -v sz >/dev/null 2>&1; then
  printf 'No ZMODEM sender here: install lrzsz.\r\n'
  sleep 2
  exit 1
fi
exec sz --binary --quiet "$@"
