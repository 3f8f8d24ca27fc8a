#!/usr/bin/env bash
# The full soak: builds the linux preset and drives the built camdrive.so and
# timerstop.so through FRAMES frames (default 10 million) of random and
# hostile host calls, with the example train's motor sounds on the FAudio
# engine, camdrive hosting timerstop and a sub-plug-in that throws and
# returns garbage (see tests/reliability/soak.cpp).
#
#   scripts/soak.sh [FRAMES] [SEED]
#
# Fails on any failed check, on a frame that takes more than 50 ms of both
# processor and wall time, or on resident memory growing by more than 16 MB from the
# end of a phase's first million frames to its last frame.
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-10000000}
seed=${2:-1}

cmake --preset linux
cmake --build --preset linux -j2 --target camdrive_soak

work=$(mktemp -d)
SDL_AUDIODRIVER=dummy build/linux/tests/reliability/camdrive_soak --frames "$frames" --seed "$seed" \
  --train build/linux/examples/train --plugins build/linux/plugins --work "$work" \
  --frame-bound-ms 50 --memory-bound-mb 16
status=$?
rm -rf "$work"
exit $status
