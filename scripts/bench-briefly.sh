#!/usr/bin/env bash
# Builds the benchmarks in the Release build (build/package, see
# scripts/release-build.sh), warnings as errors at -O3 as the product is
# built, and runs each for a moment: a few seconds in all, enough to show
# that each still runs, not to measure.
#   scripts/bench-briefly.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh checks
scripts/release-build.sh -DWARDENIX_BENCH=ON

bench=build/package/bench
"$bench/dataset/bench_packet_load" --benchmark_min_time=0.01
"$bench/datasnap/bench_datasnap_codec" --benchmark_min_time=0.01
for form in binary-packet xml-packet variant-arrays text text-blob; do
  "$bench/datasnap/bench_reply_memory" "$form" 4
done
"$bench/supervisor/bench_probe_speed" 0.1
