#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGUMENT...]: runs a Windows program under Wine, quietly, in the
# Wine prefix PREFIX. The first start makes the prefix, which takes seconds; programs started
# meanwhile wait for it under a lock instead of making it a second time.
set -eu
WINEPREFIX=$1
shift
export WINEPREFIX WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  flock "$WINEPREFIX.lock" sh -c '
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot --init && wineserver --wait
    fi' </dev/null >/dev/null 2>&1
fi
# The Wine server outlives the program by a few seconds. Started here, apart from the program's
# output, it keeps no test runner waiting for that output to close, and serves the next program
# too (it ends 10 seconds after the last); a server already running makes this one end at once.
wineserver -p10 </dev/null >/dev/null 2>&1 || true
exec wine "$@"
