#!/usr/bin/env bash
# Runs a command on a test desktop of its own: Xvfb on a free display, openbox (for the
# active window and focus), a D-Bus session bus and the AT-SPI accessibility bus. Stops
# them all when the command ends and exits with the command's status.
# Usage: scripts/test-desktop.sh command [argument...]
set -euo pipefail
if (($# == 0)); then
  echo "usage: $0 command [argument...]" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/mvd-test-desktop.XXXXXX")
helpers=()
stop_all() {
  local i
  for ((i = ${#helpers[@]} - 1; i >= 0; i--)); do kill "${helpers[i]}" 2>/dev/null || true; done
  for ((i = ${#helpers[@]} - 1; i >= 0; i--)); do wait "${helpers[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_all EXIT
fail() {
  echo "test desktop: $*" >&2
  for log in "$work"/*.log; do [[ -s $log ]] && sed "s|^|  $(basename "$log"): |" "$log" >&2; done
  exit 1
}

mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
unset WAYLAND_DISPLAY NO_AT_BRIDGE

# Xvfb picks a free display itself and writes its number once it accepts clients.
exec {xvfb_out}< <(exec Xvfb -displayfd 1 -screen 0 1280x800x24 -dpi 96 -nolisten tcp 2>"$work/xvfb.log")
helpers+=($!)
read -r -t 60 -u "$xvfb_out" number || fail "Xvfb did not start"
export DISPLAY=:$number

{ read -r DBUS_SESSION_BUS_ADDRESS && read -r dbus_pid; } < <(
  dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 2>"$work/dbus.log") ||
  fail "the session bus did not start"
export DBUS_SESSION_BUS_ADDRESS
helpers+=("$dbus_pid")

# openbox runs its start-up command once it manages the screen.
mkfifo "$work/wm-ready"
openbox --sm-disable --startup "sh -c 'echo > \"$work/wm-ready\"'" >"$work/openbox.log" 2>&1 &
helpers+=($!)
read -r -t 60 _ <>"$work/wm-ready" || fail "openbox did not start"

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/at-spi.log" 2>&1 &
helpers+=($!)
timeout 60 gdbus wait --session org.a11y.Bus >/dev/null 2>&1 || fail "the accessibility bus did not start"
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress \
  >/dev/null 2>>"$work/at-spi.log" || fail "the accessibility bus does not answer"

status=0
"$@" || status=$?
exit "$status"
