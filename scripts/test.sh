#!/usr/bin/env bash
# Every test, from a fresh machine: installs the packages, builds the Linux,
# sanitizer and Windows presets, runs the Linux and sanitizer tests, then the
# Windows DLLs' tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset linux
cmake --build --preset linux
ctest --preset linux --timeout 300

# A short run of every fuzz target of the configuration readers (clang).
scripts/fuzz.sh 20

cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize --timeout 300

cmake --preset windows
cmake --build --preset windows
# shellcheck source=wine-env.sh
source scripts/wine-env.sh
ctest --preset windows --timeout 300
