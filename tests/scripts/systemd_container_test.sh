#!/usr/bin/env bash
# The runner under a real systemd: boots systemd as PID 1 in a container on a minimal
# Debian 12 root (made once by container_root.sh and kept in CACHE), and inside it
# installs the program, checks that the service reports READY=1, is restarted after
# SIGKILL, stops within 5 s with the service host's "winsvc" line in agent.log, and that
# uninstall leaves no unit. The program folder holds a "$", which systemd must not take
# for a variable.
#
#   systemd_container_test.sh PROGRAM CACHE
#
# Exit status 0 when every check passed, 1 when one failed, 77 (skipped) where this
# machine cannot boot a container.
set -euo pipefail
program=${1:?usage: systemd_container_test.sh PROGRAM CACHE}
cache=${2:?usage: systemd_container_test.sh PROGRAM CACHE}
here=$(cd "$(dirname "$0")" && pwd)

skip() {
  echo "skipped: $*"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "booting a container needs root"
command -v systemd-nspawn >/dev/null || skip "systemd-nspawn is missing (Debian package systemd-container)"
command -v debootstrap >/dev/null || skip "debootstrap is missing (Debian package debootstrap)"
[ -d /sys/fs/cgroup ] || skip "no cgroup file system at /sys/fs/cgroup"

root="$cache/root"
if ! bash "$here/container_root.sh" "$root"; then
  skip "no Debian root could be made with debootstrap (no reachable mirror?)"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/mvd-systemd.XXXXXX")
nspawn_pid=
cleanup() {
  if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2>/dev/null; then kill -KILL "$nspawn_pid" 2>/dev/null || true; fi
  rm -rf "$work"
  # The throw-away copies of the root that a killed container leaves beside it.
  rm -rf "$cache"/.#machine.* "$cache"/.#.#machine.*
}
trap cleanup EXIT
mkdir -p "$work/results" "$work/bin"
cp "$program" "$work/bin/marovindale-agent"

# The program's shared libraries that the minimal root lacks come from this machine (the
# same Debian release), each bound read-only at its own path.
binds=()
while read -r lib; do
  [ -n "$lib" ] || continue
  real=$(readlink -f "$lib")
  if [ ! -e "$root$lib" ] && [ ! -e "$root$real" ]; then binds+=("--bind-ro=$real:$lib"); fi
done < <(ldd "$program" | grep -oE '=> /[^ ]+' | cut -c4-)

# A sanitized test build reports leaks at exit, which needs rights a service lacks; the
# manager gives every service the options the tests use otherwise.
if ldd "$program" | grep -q libasan; then
  printf '[Manager]\nDefaultEnvironment=ASAN_OPTIONS=detect_leaks=0:abort_on_error=0\n' >"$work/sanitizer.conf"
  binds+=("--bind-ro=$work/sanitizer.conf:/etc/systemd/system.conf.d/mvd-sanitizer.conf")
fi

# The checks, run inside the container once it has booted; each prints "ok …" or "FAIL …"
# to the results folder, and the container powers off at the end.
cat >"$work/bin/checks.sh" <<'CHECKS'
#!/bin/bash
set -u
out=/results/log
ok() { echo "ok $*" >>"$out"; }
fail() { echo "FAIL $*" >>"$out"; }
unit=marovindale-agent.service
export ProgramFiles='/opt/Dol$x'
state=/var/lib/marovindale-agent
# Waits (at most `limit` seconds, polling: systemd 252 has no call that waits for a
# unit's state) until `condition` holds.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

printf 'mve_container\n' >/root/token
if /mvd/marovindale-agent install --server-url http://127.0.0.1:9 --enrollment-token-file /root/token \
  >>"$out.install" 2>&1; then ok "install"; else fail "install: $(tail -n 3 "$out.install")"; fi

# Type=notify: the start job completes only once READY=1 arrived.
if [ "$(systemctl show -p ActiveState --value $unit)" = active ] &&
  [ "$(systemctl show -p SubState --value $unit)" = running ]; then ok "READY=1: active and running"
else fail "READY=1: $(systemctl status --no-pager $unit 2>&1 | head -n 5)"; fi
exec_start=$(systemctl show -p ExecStart --value $unit)
case "$exec_start" in *'/opt/Dol$x/Marovindale/marovindale-agent'*) ok "program folder with a dollar sign" ;;
  *) fail "ExecStart: $exec_start" ;; esac
[ "$(stat -c %a $state/logs)" = 700 ] && ok "logs folder 0700" || fail "logs folder $(stat -c %a $state/logs)"
[ "$(stat -c %a $state/logs/agent.log)" = 600 ] && ok "agent.log 0600" || fail "agent.log $(stat -c %a $state/logs/agent.log)"

first=$(systemctl show -p MainPID --value $unit)
kill -KILL "$first"
restarted() {
  local pid
  pid=$(systemctl show -p MainPID --value $unit)
  [ "$pid" != 0 ] && [ "$pid" != "$first" ] && [ "$(systemctl show -p SubState --value $unit)" = running ]
}
if wait_for 60 restarted; then ok "restarted after SIGKILL (NRestarts=$(systemctl show -p NRestarts --value $unit))"
else fail "not restarted after SIGKILL: $(systemctl status --no-pager $unit 2>&1 | head -n 5)"; fi

start=$(date +%s%N)
systemctl stop $unit
took_ms=$((($(date +%s%N) - start) / 1000000))
result=$(systemctl show -p Result --value $unit)
if [ "$took_ms" -le 5000 ] && [ "$result" = success ]; then ok "stopped in ${took_ms} ms"
else fail "stop took ${took_ms} ms, result $result"; fi
if grep -q 'INFO marovindale_agent::winsvc: stopping' $state/logs/agent.log; then ok "winsvc stopping line in agent.log"
else fail "no winsvc stopping line: $(tail -n 5 $state/logs/agent.log)"; fi

if /mvd/marovindale-agent uninstall --purge >>"$out.uninstall" 2>&1; then ok "uninstall"; else fail "uninstall: $(tail -n 3 "$out.uninstall")"; fi
if [ ! -e /etc/systemd/system/$unit ] && [ ! -e /etc/systemd/system/multi-user.target.wants/$unit ] &&
  [ "$(systemctl show -p LoadState --value $unit)" = not-found ]; then ok "no unit left"
else fail "unit left: $(systemctl show -p LoadState,FragmentPath $unit)"; fi
[ ! -e '/opt/Dol$x/Marovindale' ] && ok "program folder removed" || fail "program folder left"
[ ! -e $state ] && ok "state folder purged" || fail "state folder left"
echo done >>"$out"
systemctl poweroff --no-block
CHECKS
chmod +x "$work/bin/checks.sh"
cat >"$work/mvd-checks.service" <<'UNIT'
[Unit]
Description=Checks of the runner under systemd
After=multi-user.target

[Service]
Type=oneshot
ExecStart=/mvd/checks.sh
StandardOutput=journal+console
UNIT

# The cached root stays as it was: the container runs on a throw-away copy of it. Its
# systemd reads the words after the options as its kernel command line: no first-boot
# questions, and the checks started with the boot.
started=$(date +%s)
set +e
timeout --kill-after=10 ${MVD_CONTAINER_LIMIT:-300} systemd-nspawn --quiet -b -x -D "$root" --register=no --keep-unit --private-network \
  --bind-ro="$work/bin:/mvd" --bind="$work/results:/results" \
  --bind-ro="$work/mvd-checks.service:/etc/systemd/system/mvd-checks.service" \
  "${binds[@]}" systemd.firstboot=off systemd.wants=mvd-checks.service >"$work/console.log" 2>&1 &
nspawn_pid=$!
wait "$nspawn_pid"
status=$?
set -e
nspawn_pid=
cp "$work/console.log" "$cache/console.log"  # kept for a look after a failure
echo "container ran $(($(date +%s) - started)) s (exit status $status)"
if [ ! -s "$work/results/log" ]; then
  echo "the container ran no checks; its console ($cache/console.log) ends:"
  tail -n 40 "$work/console.log"
  exit 1
fi
cat "$work/results/log"
for f in install uninstall; do
  [ -s "$work/results/log.$f" ] && { echo "--- $f:"; cat "$work/results/log.$f"; }
done
if grep -q '^FAIL' "$work/results/log" || ! grep -qx done "$work/results/log"; then exit 1; fi
echo "$(grep -c '^ok' "$work/results/log") passed, 0 failed"
