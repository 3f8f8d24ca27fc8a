#!/usr/bin/env bash
# The benchmarks, each figure beside its anchor measured in the same run.
#   scripts/bench.sh            builds the Linux preset's benchmark programs,
#                               runs them and prints the report (Markdown)
#   scripts/bench.sh --record   also writes it to tests/bench/RESULTS.md
# Instruction counts come from callgrind (valgrind), which are stable on a
# shared machine; times are medians of the same runs without valgrind and
# vary with the machine's load. FAudio runs on SDL's dummy driver.
set -euo pipefail
cd "$(dirname "$0")/.."
record=""
[[ "${1:-}" == "--record" ]] && record=tests/bench/RESULTS.md

cmake --preset linux >/dev/null
cmake --build --preset linux -j2 --target camdrive_bench_fake camdrive_bench_audio camdrive-bench camdrive timerstop \
  example_train >/dev/null
bin=build/linux/tests/bench
export SDL_AUDIODRIVER=dummy
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Figures of the plain runs: "name value" lines.
"$bin/camdrive_bench_fake" >"$work/figures"
"$bin/camdrive_bench_audio" >>"$work/figures"
figure() { awk -v n="$1" '$1 == n { $1 = ""; sub(/^ /, ""); print; exit }' "$work/figures"; }

# Instructions of the measured functions over a whole run of one section.
instructions() {  # PROGRAM SECTION FUNCTION...
  local program="$1" section="$2" toggles=()
  shift 2
  for f in "$@"; do toggles+=("--toggle-collect=$f"); done
  valgrind --tool=callgrind --callgrind-out-file="$work/cg" --collect-atstart=no \
    "${toggles[@]}" "$bin/$program" --only "$section" >/dev/null 2>"$work/cg.log"
  awk '/^totals:/ { print $2 }' "$work/cg"
}
per() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", a / b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

fake_frames=$(figure fake.frames)
fake_ir=$(per "$(instructions camdrive_bench_fake elapse measured_fake_elapse)" "$fake_frames")
floor_ir=$(per "$(instructions camdrive_bench_fake floor measured_floor_frame)" "$fake_frames")
paced_frames=$(figure elapse.frames)
faudio_ir=$(per "$(instructions camdrive_bench_audio elapse measured_faudio_elapse)" "$paced_frames")
bare_ir=$(per "$(instructions camdrive_bench_audio bare measured_bare_frame)" "$(figure bare.frames)")
load_ir=$(per "$(instructions camdrive_bench_audio load measured_load)" "$(figure load.repeats)")
decode_ir=$(per "$(instructions camdrive_bench_audio decode measured_decode)" "$(figure decode.repeats)")
# Where Load's instructions go: its sounds (decoding and voices) and its
# configuration files.
sounds_ir=$(per "$(instructions camdrive_bench_audio load 'createMotorVoices*' 'loadEffectSounds*' \
  'prepareReverser2Run*')" "$(figure load.repeats)")
config_ir=$(per "$(instructions camdrive_bench_audio load 'readNotchFiles*' 'readMotorSoundConfig*' \
  'readNeedleTable*' 'readPanelModifyMarker*')" "$(figure load.repeats)")
# The same frames with the speed needle's table as large as a train may give.
large_ir=$(per "$(instructions camdrive_bench_fake large measured_large_elapse)" "$fake_frames")

# The goals: the frame on FAudio against FAudio alone, Load against the
# decoding, and a frame with the largest table in time.
frame_ratio=$(ratio "$faudio_ir" "$bare_ir")
load_ratio=$(ratio "$load_ir" "$decode_ir")
large_us=$(awk -v a="$(figure large.elapse_ns)" 'BEGIN { printf "%.2f", a / 1000 }')
verdict() {  # VALUE LIMIT: met when VALUE <= LIMIT
  awk -v v="$1" -v l="$2" 'BEGIN { print (v + 0 <= l + 0) ? "met" : "missed" }'
}

# The bench tool's render of the example train's station-to-station run
# (frames, mixing and the WAV, trace and plot) against the run's own length.
render_row() {
  build/linux/tools/camdrive-bench run build/linux/examples/train examples/station_run.scn "$work/station" \
    --sub-plugin build/linux/plugins/timerstop.so >"$work/render" 2>&1
  # "render speed: 88x real time (1.62 s for 142.8 s)"
  awk '/^render speed:/ { gsub(/[()x]/, ""); printf "| Bench render, time | %s s | %s s of the run | %s× faster | ≥ 50× faster |\n", $6, $9, $3 }' \
    "$work/render"
}

# How long the station run's report.html takes to load in headless Chromium
# (the render_row run made it). Not timed by ctest.
page_row() {
  node tests/report/page_tool.js load-time "$work/station/report.html" 5 >"$work/page" 2>&1 || { cat "$work/page" >&2; return 1; }
  awk '/^load_ms/ { printf "| report.html of the station run, load in headless Chromium | %s ms | | | |\n", $2 }' "$work/page"
}

report() {
  cat <<END
# Benchmark results

Command: \`scripts/bench.sh --record\` (builds the \`linux\` preset's benchmark
programs, runs them, and counts instructions with callgrind).
Recorded $(date -u '+%Y-%m-%d %H:%M UTC') on $(uname -m), $(nproc) cores, commit $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- . ':!tests/bench/RESULTS.md' || echo ' with local changes').

Instructions are per frame or per Load (callgrind, stable from run to run);
times are medians of the runs without valgrind on a shared machine, so only
their order of magnitude means something.

| Figure | Measured | Anchor | Ratio | Target |
|---|---|---|---|---|
| Elapse, fake engine, instructions | $fake_ir | $floor_ir (same curve lookups only) | $(ratio "$fake_ir" "$floor_ir")× | ≤ 3× |
| Elapse, fake engine, time | $(figure fake.elapse_ns) ns | $(figure fake.floor_ns) ns | $(ratio "$(figure fake.elapse_ns)" "$(figure fake.floor_ns)")× | |
| Elapse, FAudio, paced, instructions | $faudio_ir | $bare_ir (bare FAudio, changed values only, same lookups) | $(ratio "$faudio_ir" "$bare_ir")× | ≤ 1.2× |
| Elapse, FAudio, paced, time | $(figure elapse.ns) ns | $(figure bare.ns) ns | $(ratio "$(figure elapse.ns)" "$(figure bare.ns)")× | |
| Load, instructions | $load_ir | $decode_ir (libsndfile alone, $(figure decode.files) files to 16-bit PCM) | $(ratio "$load_ir" "$decode_ir")× | ≤ 2× |
| Load's sounds (decoding, voices), instructions | $sounds_ir | $decode_ir | $(ratio "$sounds_ir" "$decode_ir")× | |
| Load's configuration files, instructions | $config_ir | | | |
| Load, time | $(figure load.ns) ns | $(figure decode.ns) ns | $(ratio "$(figure load.ns)" "$(figure decode.ns)")× | ≤ 1.25× |
| FAudio's start-up alone (a part of Load), time | $(figure engine.ns) ns | $(figure decode.ns) ns | $(ratio "$(figure engine.ns)" "$(figure decode.ns)")× | |
| Load less FAudio's start-up, time | $(awk -v a="$(figure load.ns)" -v b="$(figure engine.ns)" 'BEGIN { printf "%.0f", a - b }') ns | $(figure decode.ns) ns | $(awk -v a="$(figure load.ns)" -v b="$(figure engine.ns)" -v c="$(figure decode.ns)" 'BEGIN { printf "%.2f", (a - b) / c }')× | |
| Elapse, fake engine, speed table of 16 MiB ($(figure large.speed_points) points), instructions | $large_ir | $fake_ir (the example's table) | $(ratio "$large_ir" "$fake_ir")× | |
| Elapse, fake engine, speed table of 16 MiB, time | $(figure large.elapse_ns) ns (slowest $(figure large.elapse_max_ns) ns) | | | < 50 µs |
| Heap held after Load | $(figure load.heap_held_bytes) B | $(figure decode.pcm_bytes) B decoded PCM of the files | $(ratio "$(figure load.heap_held_bytes)" "$(figure decode.pcm_bytes)")× | |
$(render_row)
$(page_row)

Goals:

| Goal | Measured | |
|---|---|---|
| A frame on FAudio at most 0.9× FAudio alone (instructions) | ${frame_ratio}× | $(verdict "$frame_ratio" 0.9) |
| Load at most 2.0× the decoding (instructions) | ${load_ratio}× | $(verdict "$load_ratio" 2.0) |
| A frame with a 16 MiB curve table under 50 µs (median) | ${large_us} µs | $(awk -v v="$large_us" 'BEGIN { print (v + 0 < 50) ? "met" : "missed" }') |

Steady frames on the fake engine (the example train hosting timerstop):

| | Engine calls per frame | Heap allocations per frame |
|---|---|---|
| Driving (speed changes every frame) | $(figure fake.driving.calls_per_frame): $(figure fake.driving.calls) | $(figure fake.driving.allocations_per_frame) |
| Standing (nothing changes) | $(figure fake.steady.calls_per_frame): $(figure fake.steady.calls) | $(figure fake.steady.allocations_per_frame) |

PCM held by camdrive's voices after Load: $(figure load.pcm_bytes) B in buffers
of $(figure load.pcm_capacity_bytes) B (the decoded files and reverser2.wav's
second voice).
END
}

report | tee "${record:-/dev/null}"
