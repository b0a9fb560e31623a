#!/bin/sh
# Usage: start-wineserver.sh WINESERVER WINE LOG
# Starts, for the prefix in WINEPREFIX, a Wine server that runs until it is
# killed, in place of one that would end with its last program, and the
# services Wine starts with its first program. They write to LOG, a file: a
# pipe would be held open by them for as long as they run, and whoever reads
# it would wait for that long. LOG is printed when the start fails.
server=$1 wine=$2 log=$3
: >"$log" || exit

fail() {
    echo "start-wineserver.sh: $1; the servers' output follows" >&2
    cat "$log" >&2
    exit 1
}

# A server already running for the prefix serves a program that is still
# running, or was left behind, persistent, by a run that was stopped. The first
# ends with its last program: wait for it. The second never ends: kill it.
attempt=0
until "$server" --persistent </dev/null >>"$log" 2>&1; do
    status=$?
    attempt=$((attempt + 1))
    [ "$status" -eq 2 ] || fail "wineserver --persistent exited with $status"
    [ "$attempt" -le 5 ] || fail "a Wine server for $WINEPREFIX keeps starting"
    echo "A Wine server is running for $WINEPREFIX; waiting for it to end" >>"$log"
    timeout 60 "$server" --wait >>"$log" 2>&1 || "$server" --kill >>"$log" 2>&1
done
"$wine" cmd.exe /c exit </dev/null >>"$log" 2>&1 || fail "Wine could not start its services"
