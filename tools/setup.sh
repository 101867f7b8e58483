#!/usr/bin/env bash
# Installs what building and testing xlrender needs, where it is missing.
# Debian packages only; asks apt-get just for the packages not installed.
set -euo pipefail

packages=(cmake g++ make pkg-config python3 libgtest-dev libbenchmark-dev libpng-dev libjpeg62-turbo-dev
  libfreetype-dev fonts-urw-base35 fonts-dejavu-core fonts-wine)
if [ "${XL_SETUP_FUZZ:-0}" = 1 ]; then
  packages+=(clang libclang-rt-dev)
fi
if [ "${XL_SETUP_TABLES:-0}" = 1 ]; then
  packages+=(libfreetype-dev fonts-dejavu-core)
fi
if [ "${XL_SETUP_PREVIEW:-0}" = 1 ]; then
  packages+=(netpbm)
fi
if [ "${XL_SETUP_REFERENCE:-0}" = 1 ]; then
  packages+=(ghostscript)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq || true
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
