#!/usr/bin/env bash
# CI check of the whole-run benchmark: one run at the smallest size in a configured build
# directory, to see that the floor program and wavsift write identical files. Timings are
# printed but not judged.   usage: .ci/bench.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 1 ] || [ ! -f "$1/CMakeCache.txt" ]; then
  echo "usage: $0 BUILD_DIR (a configured build directory)"; exit 2
fi
cmake --build "$1" -j"$(nproc)" --target wavsift wavsift_make_bench_archive wavsift_floor wavsift_measure
SIZES=32 RUNS=1 WAVSIFT_BENCH_NO_BUILD=1 timeout 110 bench/run_whole.sh "$1"
