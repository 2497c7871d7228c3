#!/usr/bin/env bash
# Holds the include lines of src/ to the layers of the design: a room includes only itself
# and the rooms below it. The include directories are shared by every library, so without
# this check an upward include would compile and the layers would wear away unnoticed.
# Tests may include anything; includes of files outside src/ (third-party) are not checked.
# Usage: scripts/check-layers.sh [source root]; prints each offending edge, fails if any.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
src=${1:-$here/src}

# Each room with the rooms it includes directly, from the one layer table (src/layers.txt,
# which CMake's link lines come from too); what those may include is allowed as well.
table=${MVD_LAYER_TABLE:-$here/src/layers.txt}
declare -A below=()
nested=()  # rooms deeper than one folder (journey/model), matched before their parent
while IFS= read -r line; do
  line=${line%%#*}
  [[ "$line" == *:* ]] || continue
  name=${line%%:*}
  name=${name//[[:space:]]/}
  below[$name]=$(echo ${line#*:})
  [[ "$name" == */* ]] && nested+=("$name")
done <"$table"
if ((${#below[@]} == 0)); then
  echo "check-layers: $table holds no rooms" >&2
  exit 2
fi
for name in "${!below[@]}"; do
  for next in ${below[$name]}; do
    if [[ ! -v below[$next] ]]; then
      echo "check-layers: $table: $name lists $next, which has no line of its own" >&2
      exit 2
    fi
  done
done

# Sets `room` to the room a path under src/ belongs to, or to nothing for a folder the
# table does not know (no subshell: it runs once per include line).
room_of() {
  local path=$1 first
  room=
  case "$path" in
    */*) ;;
    *) room=main; return ;;
  esac
  for first in "${nested[@]}"; do
    if [[ "$path" == "$first"/* ]]; then room=$first; return; fi
  done
  first=${path%%/*}
  if [[ -v below[$first] ]]; then room=$first; fi
}

# Every room reachable from one, the room itself included.
declare -A allowed=()
reach() {
  local from=$1 room=$2 next
  [[ " ${allowed[$from]} " == *" $room "* ]] && return
  allowed[$from]+=" $room"
  for next in ${below[$room]}; do reach "$from" "$next"; done
}
for room in "${!below[@]}"; do
  allowed[$room]=""
  reach "$room" "$room"
done

faults=0
while IFS= read -r file; do
  rel=${file#"$src"/}
  room_of "$rel"
  [[ -n "$room" ]] && continue
  echo "check-layers: src/$rel: the folder is no room of the layer table"
  faults=$((faults + 1))
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

# One grep over the tree: "path:included" for every quoted include.
while IFS= read -r line; do
  rel=${line%%:*}
  rel=${rel#"$src"/}
  included=${line#*:}
  included=${included#*\"}
  included=${included%%\"*}
  room_of "$rel"
  from=$room
  [[ -n "$from" ]] || continue
  # Only project headers count; a header found beside the including file is its own room's.
  [[ -f "$src/$included" ]] || continue
  room_of "$included"
  to=$room
  if [[ -z "$to" ]]; then
    echo "check-layers: src/$rel includes $included: the folder is no room of the layer table"
    faults=$((faults + 1))
  elif [[ " ${allowed[$from]} " != *" $to "* ]]; then
    echo "check-layers: src/$rel includes $included: $from may not include $to"
    faults=$((faults + 1))
  fi
done < <(grep -rEo --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"]+"' "$src" | sort)

if ((faults)); then
  echo "check-layers: $faults include(s) against the layers"
  exit 1
fi
