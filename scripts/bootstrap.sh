#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine (as root),
# then fetches the QuickJS-ng sources into .deps/. A quick no-op when all is present.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  g++ cmake ninja-build ccache pkg-config git ca-certificates
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libboost1.81-dev libboost-filesystem1.81-dev
  libcurl4-openssl-dev libssl-dev openssl
  nlohmann-json3-dev libtomlplusplus-dev libre2-dev libicu-dev
  libpng-dev libjpeg62-turbo-dev libfmt-dev libpam0g-dev libesedb-dev libbfio-dev
  systemd
  # logind's sessions through sd-login and sd-bus: which session a process is in, and
  # whether its screen is locked.
  libsystemd-dev
  chromium
  # The desktop worker: X11, XTest, AT-SPI2 and Tesseract with its English data; Xext
  # (already a dependency of XTest) for the usage worker's idle time.
  libx11-dev libxtst-dev libxext-dev libatspi2.0-dev libtesseract-dev tesseract-ocr-eng
  # Test-only: the test desktop (scripts/test-desktop.sh), the GTK fixture it drives and a
  # font with clear glyphs for text recognition.
  xvfb openbox dbus at-spi2-core libgtk-3-dev fonts-dejavu-core
  # Test-only: promtool, the reference the PromQL parser's tests agree with.
  prometheus
  # Test-only: the real-systemd check (scripts/test-systemd.sh) boots systemd in a container
  # on a minimal Debian root that debootstrap makes.
  debootstrap systemd-container
)
# Optional, not needed by the build or CI: clang-14 (it carries libFuzzer) for
# scripts/fuzz.sh, which builds and runs the fuzz targets of bench/fuzz.

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

"$here/scripts/fetch-quickjs.sh"
