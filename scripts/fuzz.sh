#!/usr/bin/env bash
# Builds the fuzz preset and runs each fuzz target: the configuration
# readers, the module list reader and the sound decoding path.
#
#   scripts/fuzz.sh [SECONDS]     each target for SECONDS (default 20) from its
#                                 seed corpus in tests/fuzz/corpus/<target>; new
#                                 inputs go to a scratch folder (the test command)
#   scripts/fuzz.sh --runs N      each target for N executions (10000000 for the
#                                 offline run); the inputs that add coverage are
#                                 merged into tests/fuzz/corpus/<target>, to commit
# Target names after either form run just those targets, e.g.
#   scripts/fuzz.sh --runs 10000000 module_list wav_decoding
#
# A crash, sanitizer report, uncaught exception or oversized allocation fails
# the run; its input lands in build/fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
limit=(-max_total_time=20)
grow=no
if [ "${1:-}" = "--runs" ]; then
  limit=(-runs="${2:?--runs needs a count}")
  grow=yes
  shift 2
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  limit=(-max_total_time="$1")
  shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(sectioned keyed_lists comma_tables motor_config module_list wav_decoding)
for target in "${targets[@]}"; do
  [ -f "tests/fuzz/fuzz_${target}.cpp" ] || { echo "fuzz.sh: no fuzz target '${target}'" >&2; exit 2; }
done

cmake --preset fuzz
cmake --build --preset fuzz -j2

# A mutated Ogg file leaks inside libvorbis, not in our code.
suppressions=$(mktemp)
echo 'leak:libvorbis.so' > "$suppressions"
export LSAN_OPTIONS="suppressions=$suppressions"

mkdir -p build/fuzz/artifacts
# The sound target writes its input to a file on every run: on a RAM disk
# that is five times faster than on a journalled disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
for target in "${targets[@]}"; do
  # New inputs go to a scratch corpus (the first folder), never into the seeds.
  scratch=$(mktemp -d)
  # A module list of more than a few dozen entries only repeats what a short
  # one does, and every entry costs file system calls: kept short, the list
  # target runs several times as many inputs in the same time.
  extra=()
  [ "$target" = module_list ] && extra=(-max_len=1024)
  echo "fuzz_${target}: ${limit[*]} ${extra[*]}"
  if ! build/fuzz/tests/fuzz/fuzz_${target} "${limit[@]}" "${extra[@]}" -rss_limit_mb=2048 -timeout=30 \
      -artifact_prefix=build/fuzz/artifacts/${target}- -print_final_stats=1 \
      "${scratch}" tests/fuzz/corpus/${target} 2>build/fuzz/${target}.log; then
    tail -50 build/fuzz/${target}.log
    rm -rf "${scratch}"
    exit 1
  fi
  grep -E '^(stat::number_of_executed_units|Done)' build/fuzz/${target}.log || true
  if [ "$grow" = yes ]; then
    # Only the inputs that add coverage join the kept corpus.
    build/fuzz/tests/fuzz/fuzz_${target} -merge=1 tests/fuzz/corpus/${target} "${scratch}" \
      2>>build/fuzz/${target}.log
  fi
  rm -rf "${scratch}"
done
rm -f "$suppressions"
