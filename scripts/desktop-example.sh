#!/usr/bin/env bash
# Runs the example desktop journey (examples/journeys/fixture-notes.toml) on a test desktop
# of its own: installs the desktop entry of "Fixture Notes" in a private XDG data folder
# (and no system folders, so the catalogue holds the fixture alone), starts the test
# desktop (scripts/test-desktop.sh) and runs `marovindale-agent journey run --out …` there.
# Exits with the run's status (0 when the journey passed).
# Usage: scripts/desktop-example.sh agent fixture-notes work-folder
set -euo pipefail
if (($# != 3)); then
  echo "usage: $0 agent fixture-notes work-folder" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
agent=$(realpath "$1")
fixture=$(realpath "$2")
work=$(realpath -m "$3")
for program in "$agent" "$fixture"; do
  [[ -x $program ]] || { echo "desktop example: $program is not an executable (build it first)" >&2; exit 2; }
done
rm -rf "$work/xdg" "$work/result"
mkdir -p "$work/xdg/applications" "$work/xdg/system"
# The path is quoted as one argument of Exec; the few characters that would need escapes
# there are refused rather than escaped.
case $fixture in
  *[\"\`\$\\%]*) echo "desktop example: $fixture holds a character the desktop entry would need escaped" >&2; exit 2 ;;
esac
printf '[Desktop Entry]\nType=Application\nName=Fixture Notes\nExec="%s"\nTerminal=false\n' "$fixture" \
  >"$work/xdg/applications/fixture-notes.desktop"

echo "\$ marovindale-agent journey run --out $work/result examples/journeys/fixture-notes.toml"
exec "$here/scripts/test-desktop.sh" env XDG_DATA_HOME="$work/xdg" XDG_DATA_DIRS="$work/xdg/system" \
  "$agent" journey run --out "$work/result" "$here/examples/journeys/fixture-notes.toml"
