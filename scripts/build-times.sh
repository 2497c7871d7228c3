#!/usr/bin/env bash
# Where the build's time goes, kept as a tool so that each landing can be measured the
# same way.
#
#   scripts/build-times.sh measure [test|release] [count]
#       Builds the configuration from nothing, in build/<config> (which must not exist) with
#       an empty compiler cache of its own, recording the CPU seconds of every compile
#       (scripts/compile-launcher.sh), then reports as below. MVD_JOBS as for build.sh.
#   scripts/build-times.sh report [build folder] [count]
#       The slowest compiles and the total CPU seconds of a build made with MVD_BUILD_TIMES
#       set (as `measure` does), else the slowest steps by wall-clock time from ninja's
#       .ninja_log (skewed when the machine is busy with other work).
#   scripts/build-times.sh ci
#       The clean CI run as a small CI machine sees it: .ci/run pinned to two cores
#       (taskset -c 0,1) with MVD_JOBS=2 and an empty CCACHE_DIR; prints the elapsed
#       seconds. build/test must not exist.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-report}

report() {
  local build=$1 count=$2 log
  log=$build/compile-times.txt
  if [[ -s $log ]]; then
    echo "slowest $count compiles by CPU seconds ($log):"
    sort -rn "$log" | head -n "$count" | awk -v root="$build/" '{ sub(root, "", $2); printf "  %8.1f  %s\n", $1, $2 }'
    awk '{ total += $1; n++ } END { printf "total: %.0f CPU seconds in %d compiles\n", total, n }' "$log"
  elif [[ -f $build/.ninja_log ]]; then
    echo "slowest $count steps by wall-clock seconds ($build/.ninja_log; no CPU record: build with MVD_BUILD_TIMES):"
    # .ninja_log v5: start and end in milliseconds, mtime, output, command hash. A step
    # run again appears again; its last line counts.
    awk 'NR > 1 { t[$4] = ($2 - $1) / 1000 } END { for (o in t) printf "%.1f %s\n", t[o], o }' "$build/.ninja_log" \
      | sort -rn | head -n "$count" | awk '{ printf "  %8.1f  %s\n", $1, $2 }'
    awk 'NR > 1 { t[$4] = ($2 - $1) / 1000; if ($2 > end) end = $2 }
         END { for (o in t) { total += t[o]; n++ } printf "total: %.0f step seconds in %d steps, %.0f s from first start to last end\n", total, n, end / 1000 }' \
      "$build/.ninja_log"
  else
    echo "build-times: $build holds neither compile-times.txt nor .ninja_log" >&2
    return 1
  fi
}

case "$what" in
  measure)
    config=${2:-test}
    build=$here/build/$config
    if [[ -e $build ]]; then
      echo "build-times: $build exists; a measurement starts from nothing (remove it first)" >&2
      exit 2
    fi
    cache=$(mktemp -d)
    trap 'rm -rf "$cache"' EXIT
    mkdir -p "$build"
    start=$SECONDS
    CCACHE_DIR=$cache MVD_BUILD_TIMES=$build/compile-times.txt bash "$here/scripts/build.sh" "$config"
    echo "built $config in $((SECONDS - start)) s with ${MVD_JOBS:-the default number of} jobs"
    report "$build" "${3:-10}"
    ;;
  report)
    report "${2:-$here/build/test}" "${3:-10}"
    ;;
  ci)
    if [[ -e $here/build/test ]]; then
      echo "build-times: $here/build/test exists; a clean run starts without it (remove it first)" >&2
      exit 2
    fi
    cache=$(mktemp -d)
    trap 'rm -rf "$cache"' EXIT
    start=$SECONDS
    status=0
    CCACHE_DIR=$cache MVD_JOBS=2 MVD_BUILD_TIMES=$here/build/test/compile-times.txt \
      taskset -c 0,1 bash "$here/.ci/run" || status=$?
    echo "clean .ci/run on cores 0,1: $((SECONDS - start)) s, exit status $status"
    exit $status
    ;;
  *)
    echo "usage: scripts/build-times.sh measure [test|release] [count] | report [build folder] [count] | ci" >&2
    exit 2
    ;;
esac
