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
    if [ ! -f "$WINEPREFIX/system.reg" ]; then wineboot --init && wineserver --wait; fi'
fi
exec wine "$@"
