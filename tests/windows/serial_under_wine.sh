#!/bin/sh
# serial_under_wine.sh WINE_RUN PREFIX TEST_PROGRAM [ARGUMENT...]: runs the Windows tests that
# need a serial port. socat makes two connected pseudo-terminals; the Wine prefix gets them as
# COM5 (the till's port) and COM6 (the printer's end), and no COM9. The tests learn the names
# from NUVRO_TEST_SERIAL_PORT, NUVRO_TEST_SERIAL_PEER and NUVRO_TEST_SERIAL_MISSING.
# COM1 is left alone: Wine links it to this machine's first serial line, which may be a console.
set -eu
wine_run=$1
prefix=$2
program=$3
shift 3

# The first start makes the prefix and its dosdevices folder.
"$wine_run" "$prefix" --version >/dev/null

work=$(mktemp -d)
socat_pid=
cleanup() {
  if [ -n "$socat_pid" ]; then
    kill "$socat_pid" 2>/dev/null || true
    wait "$socat_pid" 2>/dev/null || true
  fi
  rm -f "$prefix/dosdevices/com5" "$prefix/dosdevices/com6"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

socat pty,raw,echo=0,link="$work/port" pty,raw,echo=0,link="$work/peer" </dev/null >/dev/null 2>&1 &
socat_pid=$!
tries=0
while [ ! -e "$work/port" ] || [ ! -e "$work/peer" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then
    echo "socat made no pseudo-terminals" >&2
    exit 1
  fi
  sleep 0.1
done

ln -sfn "$(readlink -f "$work/port")" "$prefix/dosdevices/com5"
ln -sfn "$(readlink -f "$work/peer")" "$prefix/dosdevices/com6"
rm -f "$prefix/dosdevices/com9"

NUVRO_TEST_SERIAL_PORT=COM5 NUVRO_TEST_SERIAL_PEER=COM6 NUVRO_TEST_SERIAL_MISSING=COM9 \
  "$wine_run" "$prefix" "$program" --gtest_filter='WineSerial.*' "$@"
