#!/usr/bin/env bash
# Builds the fuzz preset and runs each fuzz target of the configuration
# readers for a short while (seconds, default 20) from its seed corpus in
# tests/fuzz/corpus/<target>. A crash, sanitizer report, uncaught exception
# or oversized allocation fails the run; its input lands in build/fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}

cmake --preset fuzz
cmake --build --preset fuzz -j2

mkdir -p build/fuzz/artifacts
for target in sectioned keyed_lists comma_tables motor_config; do
  # New inputs go to a scratch corpus (the first folder), never into the seeds.
  scratch=$(mktemp -d)
  echo "fuzz_${target}: ${seconds} s"
  if ! build/fuzz/tests/fuzz/fuzz_${target} -max_total_time="${seconds}" -rss_limit_mb=1024 \
      -artifact_prefix=build/fuzz/artifacts/${target}- -print_final_stats=1 \
      "${scratch}" tests/fuzz/corpus/${target} 2>build/fuzz/${target}.log; then
    tail -50 build/fuzz/${target}.log
    rm -rf "${scratch}"
    exit 1
  fi
  grep -E '^(stat::number_of_executed_units|Done)' build/fuzz/${target}.log || true
  rm -rf "${scratch}"
done
