#!/usr/bin/env bash
# Sets everything up, builds the program and shows it at work.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/bootstrap.sh"
"$here/scripts/build.sh" release
"$here/build/release/marovindale-agent" --help
