#!/usr/bin/env bash
# The main job, from a fresh machine: installs the packages, builds the
# plug-ins and drives camdrive through the sample scenario with the test host.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset linux
cmake --build --preset linux

# The plug-in reads its data from its own folder, so it runs from a copy
# beside the sample train's files.
run_dir=build/linux/sample-run
rm -rf "$run_dir"
mkdir -p "$run_dir"
cp -r examples/train/. "$run_dir"/ 2>/dev/null || true
cp build/linux/plugins/camdrive.so build/linux/plugins/timerstop.so "$run_dir"/
build/linux/tools/testhost "$run_dir/camdrive.so" examples/sample.scn
