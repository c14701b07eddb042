#!/usr/bin/env bash
# scripts/deb-src-sources.sh on a small apt configuration of its own (APT_CONFIG points apt at
# it): one-line and deb822 files, options that must stay, entries that must not come through.
set -euo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/deb-src-sources.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/parts"
cat >"$work/apt.conf" <<EOF2
Dir::Etc::sourcelist "$work/main.list";
Dir::Etc::sourceparts "$work/parts";
EOF2
cat >"$work/main.list" <<'EOF2'
# a comment
deb [arch=amd64 signed-by=/usr/share/keyrings/a.gpg] file:/srv/mirror-a bookworm main
deb-src file:/srv/mirror-s bookworm main
  deb file:/srv/mirror-b bookworm main contrib
deb file:/srv/mirror-b bookworm main contrib
EOF2
cat >"$work/parts/c.sources" <<'EOF2'
Types: deb deb-src
URIs: file:/srv/mirror-c
# a comment inside the stanza
Suites: bookworm bookworm-updates
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 key
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb-src
URIs: file:/srv/mirror-d
Suites: bookworm
Components: main

Types: deb
URIs: file:/srv/mirror-e
Suites: bookworm
Components: main
Enabled: no
EOF2
# No blank line at its end: the next file's first stanza is a stanza of its own.
printf 'Types: deb\nURIs: file:/srv/mirror-f\nSuites: bookworm\nComponents: main' \
  >"$work/parts/f.sources"
echo 'deb file:/srv/mirror-g bookworm main' >"$work/parts/g.list.disabled"
echo 'deb file:/srv/mirror-h bookworm main' >"$work/parts/h.list"

APT_CONFIG="$work/apt.conf" bash "$script" "$work/out"

expected_list='deb-src [arch=amd64 signed-by=/usr/share/keyrings/a.gpg] file:/srv/mirror-a bookworm main
deb-src file:/srv/mirror-b bookworm main contrib
deb-src file:/srv/mirror-h bookworm main'
expected_sources='Types: deb-src
URIs: file:/srv/mirror-c
Suites: bookworm bookworm-updates
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 key
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb-src
URIs: file:/srv/mirror-f
Suites: bookworm
Components: main'
status=0
check() {
  local name=$1 expected=$2 file=$3
  if [[ "$(cat "$file")" != "$expected" ]]; then
    echo "FAIL $name: got"
    cat "$file"
    status=1
  else
    echo "ok $name"
  fi
}
check "one-line entries" "$expected_list" "$work/out/sources.list.d/machine.list"
check "deb822 stanzas" "$expected_sources" "$work/out/sources.list.d/machine.sources"

# A machine whose apt names only source archives gives no list at all.
printf 'deb-src file:/srv/mirror-s bookworm main\n' >"$work/main.list"
rm -f "$work"/parts/*
if APT_CONFIG="$work/apt.conf" bash "$script" "$work/none" 2>/dev/null; then
  echo "FAIL no binary entries: the script succeeded"
  status=1
else
  echo "ok no binary entries"
fi
exit $status
