#!/usr/bin/env bash
# Sets everything up, builds the test configuration and runs the check of the runner under
# a real systemd: a container boots systemd on a minimal Debian root (made with debootstrap
# the first time, which takes minutes, then kept in build/test/systemd), and the program is
# installed, started, killed, stopped and uninstalled in it. Needs root.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/bootstrap.sh"
"$here/scripts/build.sh" test
cd "$here/build/test"
ctest --output-on-failure -L container "$@"
