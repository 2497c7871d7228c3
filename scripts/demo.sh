#!/usr/bin/env bash
# Sets everything up, builds the program and shows it at work: serves the example site
# (examples/site) on 127.0.0.1, runs the example journey against it once with
# `marovindale-agent journey run --out …`, and shows the result folder.
# With the argument "desktop" it runs the example desktop journey instead, on a test
# desktop of its own with the GTK fixture "Fixture Notes" (scripts/desktop-example.sh).
# Usage: scripts/demo.sh [browser|desktop]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-browser}
case "$mode" in
  browser | desktop) ;;
  *) echo "usage: $0 [browser|desktop]" >&2; exit 2 ;;
esac

# Ends the demo with the run's exit status and what its result folder holds.
finish() {
  local status=$1
  set -e
  echo
  echo "exit status: $status"
  if [ -d "$work/result" ]; then
    echo "result folder: $work/result"
    ls -1 "$work/result" | sed 's/^/  /'
  fi
  exit "$status"
}

"$here/scripts/bootstrap.sh"
"$here/scripts/build.sh" release
agent="$here/build/release/src/marovindale-agent"
if [ "$mode" = desktop ]; then
  work="$here/build/demo-desktop"
  set +e
  "$here/scripts/desktop-example.sh" "$agent" "$here/build/release/tests/support/tools/fixture-notes" "$work"
  finish $?
fi
server="$here/build/release/tests/support/tools/mvd-folder-site"
work="$here/build/demo"
rm -rf "$work"
mkdir -p "$work"

# The site server prints its address on its first line and serves until its input ends.
coproc site { exec "$server" "$here/examples/site"; }
site_pid=$site_PID
trap 'kill "$site_pid" 2>/dev/null || true; wait "$site_pid" 2>/dev/null || true' EXIT
read -r site_url <&"${site[0]}"
echo "Serving examples/site at $site_url"

# The example journey names the site at http://127.0.0.1:8000/; point it at this server.
journey="$work/newsletter-signup.toml"
sed "s|http://127.0.0.1:8000/|$site_url|" "$here/examples/journeys/newsletter-signup.toml" >"$journey"

flags=()
# Chromium refuses to start its sandbox as root.
if [ "$(id -u)" = 0 ]; then flags+=(--no-sandbox); fi

echo "\$ marovindale-agent journey run --out build/demo/result ${flags[*]} build/demo/newsletter-signup.toml"
set +e
"$agent" journey run --out "$work/result" "${flags[@]}" "$journey"
finish $?
