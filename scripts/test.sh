#!/usr/bin/env bash
# Sets everything up, builds the test configuration and runs every test.
# Extra arguments go to ctest (for example: -L unit, -R Duration).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/bootstrap.sh"
# The include lines must follow the layers, and the coroutines the habits g++ 12 needs,
# before anything is built.
"$here/scripts/check-layers.sh"
"$here/scripts/check-coroutines.sh"
# A clean build of everything, as CI makes it, is batched (see MVD_UNITY in CMakeLists.txt).
MVD_UNITY=${MVD_UNITY:-ON} "$here/scripts/build.sh" test
cd "$here/build/test"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# The container check of the runner under systemd takes minutes: scripts/test-systemd.sh.
ctest --output-on-failure --timeout 600 -j "$(nproc)" -LE container "$@"
