#!/usr/bin/env bash
# The layer check on a small tree: allowed includes (direct, through a lower room, of a
# third-party header) pass; an upward include, an include of the journey's other parts
# from its model, an upward include between the journey's own rooms, and a folder the
# table does not know are each named.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

put() {  # put FILE [INCLUDED…]
  local file=$1
  shift
  mkdir -p "$(dirname "$tree/$file")"
  : >"$tree/$file"
  for included in "$@"; do echo "#include \"$included\"" >>"$tree/$file"; done
}

put base/text.h
put core/duration.h base/text.h
put platform/paths.h base/text.h
put platform/linux/paths.cpp platform/paths.h base/text.h
put browser/chromium.h base/text.h platform/paths.h
put journey/model/run_result.h core/duration.h quickjs.h
put journey/run/runner.h journey/model/run_result.h base/text.h
put journey/page/page.h journey/run/runner.h browser/chromium.h
put listener/records.h journey/model/run_result.h
put cli/dispatch.cpp listener/records.h journey/page/page.h
put main.cpp cli/dispatch.cpp

if ! out=$(bash "$here/scripts/check-layers.sh" "$tree" 2>&1); then
  echo "a tree that keeps the layers was refused:"
  echo "$out"
  exit 1
fi

put core/glob.h browser/chromium.h
put listener/api.h journey/run/runner.h
put journey/model/step.h journey/run/runner.h
put journey/verbs/verbs.h journey/page/page.h
put attic/old.h base/text.h
put runner/state.h attic/old.h

expected="check-layers: src/attic/old.h: the folder is no room of the layer table
check-layers: src/core/glob.h includes browser/chromium.h: core may not include browser
check-layers: src/journey/model/step.h includes journey/run/runner.h: journey/model may not include journey/run
check-layers: src/journey/verbs/verbs.h includes journey/page/page.h: journey/verbs may not include journey/page
check-layers: src/listener/api.h includes journey/run/runner.h: listener may not include journey/run
check-layers: src/runner/state.h includes attic/old.h: the folder is no room of the layer table
check-layers: 6 include(s) against the layers"
if out=$(bash "$here/scripts/check-layers.sh" "$tree" 2>&1); then
  echo "a tree with upward includes passed"
  exit 1
fi
if [[ "$out" != "$expected" ]]; then
  echo "unexpected report:"
  diff <(echo "$expected") <(echo "$out") || true
  exit 1
fi

# A table that names a room without a line of its own is refused before any include is read.
printf 'base:\ncore: base clock\n' >"$tree/layers.txt"
if out=$(MVD_LAYER_TABLE="$tree/layers.txt" bash "$here/scripts/check-layers.sh" "$tree" 2>&1); then
  echo "a table naming an unknown room passed"
  exit 1
fi
if [[ "$out" != "check-layers: $tree/layers.txt: core lists clock, which has no line of its own" ]]; then
  echo "unexpected report for a broken table: $out"
  exit 1
fi
