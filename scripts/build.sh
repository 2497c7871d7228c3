#!/usr/bin/env bash
# Configures and builds one configuration: "release" (optimised) or "test" (debug with
# AddressSanitizer and UndefinedBehaviorSanitizer, the configuration the tests run in).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
config=${1:-release}
case "$config" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DMVD_TESTS=OFF) ;;
  # Line tables only: sanitizer reports keep their files and lines, and the test
  # binaries stay a fraction of their size with full debug information.
  # MVD_UNITY=ON batches each target's sources (a clean build's CPU time halves; an edit
  # then rebuilds its whole batch), read when the folder is first configured.
  test) flags=(-DCMAKE_BUILD_TYPE=Debug -DMVD_SANITIZE=ON -DMVD_TESTS=ON -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
               -DMVD_UNITY="${MVD_UNITY:-OFF}") ;;
  bench) flags=(-DCMAKE_BUILD_TYPE=Release -DMVD_TESTS=OFF -DMVD_BENCHMARKS=ON) ;;
  *) echo "usage: scripts/build.sh [release|test|bench]" >&2; exit 2 ;;
esac
build="$here/build/$config"
# Paths under the checkout are hashed relative to it, and the build folder's own path is
# left out of the hash of objects with debug information, so another clone reuses the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja "${flags[@]}"
fi
cmake --build "$build" ${MVD_JOBS:+-j "$MVD_JOBS"}
