#!/bin/sh
# Usage: wine_start_test.sh WINESERVER WINE PROGRAM GOLDEN DIR START...
# Runs PROGRAM, a Windows build of the demo, under Wine, and while it waits for
# its line starts the Wine server with START... (its log in DIR). The start must
# succeed, and the program must run to its end and print GOLDEN.
set -u
server=$1 wine=$2 program=$3 golden=$4 dir=$5
shift 5
mkdir -p "$dir" || exit
trap '"$server" --kill 2>/dev/null' EXIT

{ sleep 3; echo; } | "$wine" "$program" >"$dir/transcript" 2>"$dir/stderr" &
running=$!
sleep 1
"$@" "$dir/wineserver.log" || { echo "the server did not start beside a running program"; exit 1; }
wait "$running" || { echo "the program failed: $(cat "$dir/stderr")"; exit 1; }
tr -d '\r' <"$dir/transcript" | cmp - "$golden" || exit
echo "the server started beside a running program, which ran to its end"
