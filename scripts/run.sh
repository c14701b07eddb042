#!/usr/bin/env bash
# Sets up, builds and starts NUVRO Restaurant POS.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target nuvro-pos
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "There is no display (neither DISPLAY nor WAYLAND_DISPLAY is set): NUVRO Restaurant POS" \
       "needs a graphical session and will refuse to start." >&2
fi
exec ./build/release/nuvro-pos
