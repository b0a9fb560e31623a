#!/bin/sh
# Usage: start-wineserver.sh WINESERVER WINE
# Starts, for the prefix in WINEPREFIX, a Wine server that runs until it is
# killed, in place of any that would end with its last program, and the
# services Wine starts with its first program. Their output goes nowhere: a
# later program's would be held open by them, and whoever waits for the end of
# it would wait for as long as they run.
"$1" --kill 2>/dev/null
"$1" --wait 2>/dev/null
"$1" --persistent </dev/null >/dev/null 2>&1 || exit
exec "$2" cmd.exe /c exit </dev/null >/dev/null 2>&1
