#!/usr/bin/env bash
# The main job, from a fresh machine: installs the packages, builds the
# plug-ins and drives camdrive through the sample scenario with the test host.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset linux
cmake --build --preset linux

# The plug-in reads its data from its own folder, so it runs from a copy
# beside the example train's files (the build made its sounds).
run_dir=build/linux/sample-run
rm -rf "$run_dir"
mkdir -p "$run_dir"
cp -r build/linux/examples/train/. "$run_dir"/
cp build/linux/plugins/camdrive.so build/linux/plugins/timerstop.so "$run_dir"/
# camdrive hosts timerstop, as a train's detailmodulesx64.txt would name timerstop.dll.
printf 'timerstop.so\r\n' > "$run_dir/detailmodulesx64.txt"
# Without a sound card SDL has no device to open; its dummy driver plays into nothing.
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
build/linux/tools/testhost "$run_dir/camdrive.so" examples/sample.scn

# What the sound start-up loaded.
echo
echo "--- $run_dir/XAudio2初期化ログ.txt ---"
tr -d '\r' < "$run_dir/XAudio2初期化ログ.txt"
