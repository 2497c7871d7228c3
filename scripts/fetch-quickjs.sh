#!/usr/bin/env bash
# Fetches the QuickJS-ng sources (Debian's qjs-src, found only in the unstable suite)
# through a private apt configuration, so the machine's own sources stay untouched.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
dest="$here/.deps/qjs"
[ -f "$dest/quickjs.c" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same archive the machine already uses, first deb.debian.org-style mirror found.
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list 2>/dev/null \
           | grep -E '^[[:space:]]*(URIs:|deb )' | grep -oE 'https?://[^ ]+' | grep -v security | head -n 1 || true)
mirror=${mirror:-http://deb.debian.org/debian}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

mkdir -p "$work"/{lists/partial,cache/archives/partial,parts,pkg}
echo "deb [signed-by=$keyring] ${mirror%/} unstable main" > "$work/sources.list"
apt_opts=(
  -o "Dir::Etc::SourceList=$work/sources.list"
  -o "Dir::Etc::SourceParts=$work/parts"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache=$work/cache"
  -o "Debug::NoLocking=1"
)

fail() { echo "bootstrap: could not fetch the QuickJS-ng sources (qjs-src from Debian unstable): $1" >&2; exit 1; }

apt-get "${apt_opts[@]}" -qq update >"$work/update.log" 2>&1 || { cat "$work/update.log" >&2; fail "apt-get update failed"; }
(cd "$work/pkg" && apt-get "${apt_opts[@]}" -qq download qjs-src) >"$work/download.log" 2>&1 \
  || { cat "$work/download.log" >&2; fail "apt-get download failed"; }
deb=$(ls "$work"/pkg/qjs-src_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no package file was downloaded"
dpkg -x "$deb" "$work/x"
src=$(dirname "$(find "$work/x" -name quickjs.c | head -n 1)")
[ -f "$src/quickjs.c" ] || fail "the package holds no quickjs.c"
mkdir -p "$(dirname "$dest")"
rm -rf "$dest"
cp -r "$src" "$dest"
echo "bootstrap: QuickJS-ng sources in $dest ($(basename "$deb"))"
