#!/usr/bin/env bash
# Makes (once) a minimal Debian 12 root that can boot systemd in a container, in the folder
# given as the first argument, from the Debian mirror that apt on this machine uses. A root
# that was made completely is reused as it is.
set -euo pipefail
root=${1:?usage: container_root.sh ROOT}
if [ -f "$root/.complete" ]; then exit 0; fi
# The mirror apt already uses (deb822 or one-line sources), so that no other host is asked.
mirror=$(grep -hoE '^(URIs:|deb) +https?://[^ ]+/debian/?( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/* 2>/dev/null |
  grep -oE 'https?://[^ ]+' | head -n 1 || true)
mirror=${mirror:-http://deb.debian.org/debian}
rm -rf "$root" "$root.part"
mkdir -p "$(dirname "$root")"
debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus bookworm "$root.part" "$mirror" >"$root.log" 2>&1 || {
  echo "debootstrap failed; its log: $root.log" >&2
  exit 1
}
# A machine id of its own, so that the boot is no first boot (whose wizard would wait for
# answers on the console).
systemd-machine-id-setup --root="$root.part" >/dev/null
touch "$root.part/.complete"
mv "$root.part" "$root"
