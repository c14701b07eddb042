#!/usr/bin/env bash
# Sets up, builds and runs every test: unit, integration, page scripts and end-to-end (release
# build), then the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, then
# the Windows build of the core, the headless host and their tests (mingw-w64), run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs" --timeout 600
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs" --target nuvro_unit_tests
ctest --preset debug -j "$jobs" -L unit --timeout 600
bash scripts/windows-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
# Once in some thousand starts, Wine ends a program before it has run a line (no output at all,
# a tenth of a second); a failed test is therefore run once more there, and fails when it fails
# again.
ctest --preset windows -j "$jobs" --timeout 600 --repeat until-pass:2
