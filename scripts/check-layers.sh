#!/usr/bin/env bash
# Holds the include lines of src/ to the layers of the design: a room includes only itself
# and the rooms below it. The include directories are shared by every library, so without
# this check an upward include would compile and the layers would wear away unnoticed.
# Tests may include anything; includes of files outside src/ (third-party) are not checked.
# Usage: scripts/check-layers.sh [source root]; prints each offending edge, fails if any.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
src=${1:-$here/src}

# Each room with the rooms it may include directly; what those may include is allowed too.
# platform/linux and platform/fake belong to platform; journey/model is the part of the
# journey that records need, kept apart so the listener does not reach the browser.
declare -A below=(
  [base]=""
  [platform]="base"
  [core]="base"
  [spec_model]="core base"
  [browser]="platform base"
  [desktop]="platform base"
  [journey/model]="core base"
  [journey]="journey/model browser desktop core base"
  [usage]="spec_model core platform base"
  [listener]="journey/model base"
  [explore]="journey listener desktop spec_model core base"
  [runner]="explore usage listener journey spec_model platform core base"
  [local]="journey spec_model browser"
  [host]="runner platform"
  [cli]="runner local host explore desktop usage"
  [main]="cli"
)

# Sets `room` to the room a path under src/ belongs to, or to nothing for a folder the
# table does not know (no subshell: it runs once per include line).
room_of() {
  local path=$1 first
  room=
  case "$path" in
    */*) ;;
    *) room=main; return ;;
  esac
  case "$path" in
    journey/model/*) room=journey/model; return ;;
  esac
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
