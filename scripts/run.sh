#!/usr/bin/env bash
# The main job, from a fresh machine: installs the packages, builds the
# plug-ins and the test bench, and runs the example train through a whole
# station-to-station run: the run's trace, its sound (WAV) and a plot (PNG).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset linux
cmake --build --preset linux

# The example train as the build made it (with its sounds), its
# configuration checked, then driven by the bench. camdrive returns the
# brake of the plug-ins it hosts: timerstop stands in for a train's ATS
# plug-in. The bench copies the train, so the folder itself is left alone.
out=build/linux/station-run
build/linux/tools/camdrive-bench check build/linux/examples/train > "$out.check.txt" \
  || { cat "$out.check.txt"; exit 1; }
build/linux/tools/camdrive-bench run build/linux/examples/train examples/station_run.scn "$out" \
  --sub-plugin build/linux/plugins/timerstop.so

echo
echo "Open $out/report.html (the plots with the sound), or listen to $out/run.wav and look at $out/run.png"
echo "(every frame is in $out/trace.csv; the check of the train folder in $out.check.txt)"
