#!/usr/bin/env bash
# Fuzzes wavsift: builds the libFuzzer target with clang++ in a build directory of its own, writes
# the seed corpus, replays every input kept in fuzz/regressions/, then fuzzes for SECONDS with one
# job per core (at most nproc). Any crash, leak, sanitizer report, time-out (1 s per input) or failed
# check fails the run with status 1; the input is kept in the artifacts folder printed at the end.
# The corpus grows across runs in BUILD/corpus; the scratch area lives on /dev/shm.
#
# usage: fuzz/run.sh [SECONDS]                      (default 1800)
# environment: FUZZ_BUILD=build directory (default build-fuzz in the repository)
#              FUZZ_JOBS=parallel jobs (default and most: nproc)
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-1800}"
build="${FUZZ_BUILD:-$repo/build-fuzz}"
cores="$(nproc)"
jobs="${FUZZ_JOBS:-$cores}"
if [ "$jobs" -gt "$cores" ]; then jobs="$cores"; fi
if [ "$jobs" -lt 1 ]; then jobs=1; fi

# clang++ and its libFuzzer runtime, which a fresh machine may lack: try to link a fuzz target.
fuzz_probe="$(mktemp -d)"
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$fuzz_probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer "$fuzz_probe/probe.cpp" -o "$fuzz_probe/probe" >/dev/null 2>&1; then
  echo "== installing clang and its runtime libraries"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang libclang-rt-dev >/dev/null
fi
rm -rf "$fuzz_probe"

echo "== building the fuzz target in $build"
cmake -S "$repo" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DWAVSIFT_FUZZ=ON \
  -DWAVSIFT_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$cores" --target wavsift_fuzz_archive wavsift_make_seed_corpus >/dev/null
fuzzer="$build/fuzz/wavsift_fuzz_archive"

stamp="$(date +%Y%m%d-%H%M%S)"
corpus="$build/corpus"
seeds="$build/seeds"
logs="$build/logs/$stamp"
artifacts="$build/artifacts/$stamp"
mkdir -p "$corpus" "$logs" "$artifacts"
rm -rf "$seeds" && mkdir -p "$seeds"
"$build/fuzz/wavsift_make_seed_corpus" "$seeds"

scratch="$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/wavsift-fuzz-run.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
export WAVSIFT_FUZZ_SCRATCH="$scratch"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
limits=(-timeout=1 -rss_limit_mb=2048 -artifact_prefix="$artifacts/")

failed=0
regressions=("$repo"/fuzz/regressions/*)
if [ -e "${regressions[0]}" ]; then
  echo "== replaying ${#regressions[@]} inputs of fuzz/regressions"
  if ! "$fuzzer" "${limits[@]}" "${regressions[@]}" >"$logs/regressions.log" 2>&1; then
    echo "a kept input fails again:"; tail -n 40 "$logs/regressions.log"; failed=1
  fi
fi

if [ "$failed" = 0 ]; then
  echo "== fuzzing for $seconds s with $jobs jobs; logs in $logs"
  status=0
  (cd "$logs" && "$fuzzer" "${limits[@]}" -jobs="$jobs" -workers="$jobs" -max_total_time="$seconds" \
     -dict="$repo/fuzz/brsar.dict" -print_final_stats=1 "$corpus" "$seeds" >"$logs/main.log" 2>&1) || status=$?
  if [ "$status" != 0 ]; then
    echo "the fuzzer ended with status $status"; failed=1
  fi
  for log in "$logs"/fuzz-*.log; do
    [ -e "$log" ] || continue
    if grep -qE "ERROR: |runtime error:|wavsift fuzz check failed|ALARM: working on the last Unit" "$log"; then
      echo "== $(basename "$log") reports a fault:"
      grep -nE -m 20 "ERROR: |runtime error:|wavsift fuzz check failed|SUMMARY|Test unit written|ALARM" "$log" || true
      failed=1
    fi
  done
fi

kept="$(find "$artifacts" -type f | sort)"
if [ -n "$kept" ]; then
  failed=1
  echo "== inputs kept for reproduction (run: $fuzzer FILE):"
  echo "$kept"
fi

executions="$(cat "$logs"/fuzz-*.log 2>/dev/null | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s += $1} END {print s + 0}')"
files="$(find "$corpus" -type f | wc -l)"
kilobytes="$(du -sk "$corpus" | cut -f1)"
echo "== $executions executions in $seconds s with $jobs jobs; corpus $files inputs ($kilobytes KB) in $corpus"
echo "== artifacts folder: $artifacts"
if [ "$failed" != 0 ]; then
  echo "== fuzzing FAILED"
  exit 1
fi
echo "== fuzzing passed: no crash, leak, sanitizer report, time-out or failed check"
