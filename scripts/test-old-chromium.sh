#!/usr/bin/env bash
# Runs the browser suites (and the whole-program ones, which drive the browser too) against
# an older Chromium unpacked beside the installed one, so that a browser update, or a
# machine still on its release's first browser, cannot break journeys unnoticed. The
# packages come from the machine's own package source, once: the unpacked browser stays in
# build/old-chromium/ for later runs. Extra arguments go to ctest (for example: -R PageGuard).
# MAROVINDALE_OLD_CHROMIUM names another version of Debian's chromium package.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
version=${MAROVINDALE_OLD_CHROMIUM:-150.0.7871.100-1~deb12u1}
cache="$here/build/old-chromium/$version"
program="$cache/usr/lib/chromium/chromium"

if [ ! -x "$program" ]; then
  partial="$cache.partial"
  rm -rf "$partial"
  mkdir -p "$partial/debs"
  if ! (cd "$partial/debs" && apt-get download "chromium=$version" "chromium-common=$version"); then
    echo "test-old-chromium: chromium $version is not on this machine's package source (apt-get update, or set MAROVINDALE_OLD_CHROMIUM)" >&2
    exit 1
  fi
  # Unpacked, not installed: the browser runs from the folder with its resources beside it.
  for deb in "$partial"/debs/*.deb; do dpkg -x "$deb" "$partial"; done
  rm -rf "$partial/debs" "$cache"
  mv "$partial" "$cache"
fi
"$program" --version

"$here/scripts/build.sh" test
cd "$here/build/test"
export MAROVINDALE_CHROMIUM="$program"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
ctest --output-on-failure --timeout 600 -j "$(nproc)" -L 'browser|e2e' -LE container "$@"
