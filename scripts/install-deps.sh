#!/usr/bin/env bash
# Installs every Debian package the builds and tests need. Safe to run again.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libfaudio-dev libsndfile1-dev
  sox libsox-fmt-all
  libplplot-dev plplot-driver-cairo
  libelf-dev
  libcli11-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  clang-14 libclang-rt-14-dev
  valgrind
  python3
  chromium
  pandoc zip unzip
)
# locales: the Wine tests make a Japanese locale of their own (localedef) to run as a Japanese Windows.
wine_packages=(wine wine64 gstreamer1.0-plugins-base gstreamer1.0-plugins-good locales)

missing=()
for p in "${packages[@]}" "${wine_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The report page's plotting library (built into camdrive-bench) and the
# browser driver of its tests, from the npm registry as package-lock.json
# pins them. Node 20 with its own npm is on the machine (Debian's npm
# package conflicts with it). Skipped when node_modules was installed from this very lock.
cd "$(dirname "$0")/.."
command -v npm >/dev/null || { echo "install-deps: npm (Node 20 or later) is needed for the report page" >&2; exit 1; }
if ! cmp -s package-lock.json node_modules/.installed-lock.json 2>/dev/null; then
  npm ci --no-audit --no-fund
  cp package-lock.json node_modules/.installed-lock.json
fi
