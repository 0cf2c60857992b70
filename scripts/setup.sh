#!/bin/sh
# Installs the Debian packages the build, the tests and the program need.
# Idempotent and non-interactive; run as root on a fresh machine.
set -e
PKGS="cmake ninja-build g++ make pkg-config qt6-base-dev qt6-translations-l10n fontconfig fonts-dejavu-core \
xvfb xauth openbox xdotool dbus-daemon at-spi2-core x11-xkb-utils xkb-data libx11-dev libxtst-dev libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libmuparser-dev shapelib python3-dbfread"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -o DPkg::Lock::Timeout=300 >/dev/null || true
  # shellcheck disable=SC2086
  apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=300 $missing
fi
