#!/usr/bin/env bash
# Builds the libFuzzer targets of bench/fuzz with clang (under ASan and UBSan), writes
# their seed corpora from the tests and runs each for a bounded time. Not part of CI: it
# needs clang and a build of every library of its own. The tests' build compiles the same
# targets with g++ (without libFuzzer), so only clang's own complaints wait for a run here.
# Usage: scripts/fuzz.sh [seconds per target, default 180] [target ...]
#   scripts/fuzz.sh 10    a short smoke of every target, after changing a parser
# Each target's log, grown corpus and any failing input stay under build/fuzz/.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-180}
shift $(( $# > 0 ? 1 : 0 ))
build="$here/build/fuzz"
# Every target in bench/fuzz, so a new one is never left out of the smoke.
all=()
for source in "$here"/bench/fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  all+=("${name%_fuzz}")
done
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")

if [[ ! -f "$build/build.ninja" ]]; then
  CC=${CC:-clang-14} CXX=${CXX:-clang++-14} cmake -S "$here" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMVD_FUZZ=ON -DMVD_TESTS=OFF >/dev/null
fi
ninja -C "$build" -j"${JOBS:-3}" "${targets[@]/%/_fuzz}"
rm -rf "$build/seeds"
python3 "$here/scripts/fuzz-seeds.py" "$here" "$build/seeds" >/dev/null
mkdir -p "$build/logs" "$build/crashes"

status=0
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  if "$build/bench/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/crashes/$target-" \
      "$build/corpus/$target" "$build/seeds/$target" >"$build/logs/$target.log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$target.log" | grep -o '[0-9]*$' || echo '?')
    echo "$target: clean for ${seconds}s, $runs runs"
  else
    echo "$target: FAILED, see $build/logs/$target.log"
    status=1
  fi
done
exit $status
