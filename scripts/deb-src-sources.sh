#!/usr/bin/env bash
# Writes the machine's own binary package sources as source package sources, for an apt-get
# that reads the folder it is given instead of the machine's configuration:
#   <folder>/sources.list.d/machine.list     every "deb" line of the one-line files as "deb-src"
#   <folder>/sources.list.d/machine.sources  every stanza of the deb822 files whose types hold
#                                            "deb", with the types "deb-src" alone
# Options ("[signed-by=...]", "Signed-By:", "Architectures:" ...) stay as the machine has them,
# so the index is checked against the keys the machine trusts. Disabled stanzas are left out.
# Where apt looks comes from apt's own configuration (Dir::Etc::sourcelist, sourceparts).
#
#   scripts/deb-src-sources.sh <folder>
#   apt-get -o Dir::Etc::SourceList=<folder>/none.list \
#           -o Dir::Etc::SourceParts=<folder>/sources.list.d ...
set -euo pipefail
folder=${1:?usage: deb-src-sources.sh <folder>}
list=""
parts=""
eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
mkdir -p "$folder/sources.list.d"

one_line_files=()
[[ -n "$list" && -f "$list" ]] && one_line_files+=("$list")
deb822_files=()
if [[ -n "$parts" && -d "$parts" ]]; then
  for file in "$parts"/*.list; do [[ -f "$file" ]] && one_line_files+=("$file"); done
  for file in "$parts"/*.sources; do [[ -f "$file" ]] && deb822_files+=("$file"); done
fi

# "deb [options] uri suite components" -> "deb-src [options] uri suite components".
awk '/^[ \t]*deb[ \t]/ { sub(/^[ \t]*deb/, "deb-src"); if (!seen[$0]++) print }' \
  /dev/null "${one_line_files[@]}" >"$folder/sources.list.d/machine.list"

# A stanza is its field lines up to a blank line; "#" lines are comments wherever they stand, and
# a line that begins with a blank continues the field before it (a key block of Signed-By).
awk '
  function flush(   i) {
    if (count && binary && enabled) {
      if (written++) print ""
      for (i = 1; i <= count; ++i) print lines[i]
    }
    count = 0; binary = 0; enabled = 1; field = ""
  }
  function types(value) { if (value ~ /(^|[ \t])deb([ \t]|$)/) binary = 1 }
  BEGIN { enabled = 1 }
  FNR == 1 { flush() }
  /^#/ { next }
  /^[ \t]*$/ { flush(); next }
  /^[ \t]/ {
    if (field == "types") types($0); else lines[++count] = $0
    next
  }
  {
    colon = index($0, ":")
    field = tolower(substr($0, 1, colon - 1))
    value = substr($0, colon + 1)
    if (field == "types") { types(value); lines[++count] = "Types: deb-src"; next }
    if (field == "enabled") {
      gsub(/[ \t]/, "", value)
      if (tolower(value) == "no") enabled = 0
    }
    lines[++count] = $0
  }
  END { flush() }
' /dev/null "${deb822_files[@]}" >"$folder/sources.list.d/machine.sources"

if [[ ! -s "$folder/sources.list.d/machine.list" && ! -s "$folder/sources.list.d/machine.sources" ]]; then
  echo "deb-src-sources: the machine's apt configuration names no deb source" >&2
  exit 1
fi
