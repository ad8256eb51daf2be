#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for running (run) or for building
# and testing everything (test). As root it runs apt-get; otherwise it prints the
# exact apt-get line and stops.
set -euo pipefail
profile=${1:-run}

run_pkgs=(build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6dbus6 libgsf-1-dev libsystemd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-noto-cjk
  python3 xdg-utils tzdata libxcb1-dev qt6-translations-l10n)
test_pkgs=(clang libclang-rt-14-dev xvfb xauth xdotool x11-utils imagemagick
  dbus-daemon python3-dbus python3-xlrd python3-xlwt libreoffice-calc-nogui
  dpkg-dev lintian desktop-file-utils nodejs trayer python3-uno poppler-utils
  ansible ansible-core ansible-lint systemd-journal-remote stunnel4 openssl debootstrap
  openbox xfce4-panel at-spi2-core python3-pyatspi)
# systemd-analyze checks the package's wake-alarm unit.
test_pkgs+=(systemd)
# The VM bench (tests/vm): qemu runs a Debian 12 image that debootstrap and apt
# make from the archive; e2fsprogs writes and reads its disk from outside.
test_pkgs+=(qemu-system-x86 e2fsprogs)

pkgs=("${run_pkgs[@]}")
[ "$profile" = test ] && pkgs+=("${test_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The holiday test installs its two reference packages with npm; a nodejs that
# brings its own npm (NodeSource's) needs no Debian npm.
if [ "$profile" = test ] && ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get install -y ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Please run as root:" >&2
  echo "  apt-get update && $line" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq "${missing[@]}"
