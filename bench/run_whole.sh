#!/usr/bin/env bash
# Whole-run benchmark: builds bench archives of about 32, 64, 128 and 256 MiB of wave data and
# runs wavsift and the floor program on each, side by side, several times. Prints per size the
# median seconds of both, their ratio, MiB of wave data per second, wavsift's peak resident
# memory, and whether the two wrote the same bytes (they must: the floor is a correctness check).
#
# usage: bench/run_whole.sh [BUILD_DIR]        (default: build; configured as Release if new)
# environment: SIZES="32 64 128 256"  RUNS=5  BENCH_TMP=directory for archives and outputs
#              WAVSIFT_BENCH_NO_BUILD=1 to use the build directory as it is
#              BASELINE=path of another wavsift (an earlier build, say), timed in the same
#                rotation; its report and files must equal those of the build's wavsift
#              BENCH_CACHE=directory where the generated archives are kept and reused
# Exit status 1 when a program fails or the outputs differ; timings are reported, not judged.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build}" 2>/dev/null && pwd || echo "${1:-$repo/build}")"
sizes="${SIZES:-32 64 128 256}"
runs="${RUNS:-5}"

if [ -z "${WAVSIFT_BENCH_NO_BUILD:-}" ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$build" -j8 --target wavsift wavsift_make_bench_archive wavsift_floor wavsift_measure >/dev/null
fi
build_type="$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")"
sanitize="$(sed -n 's/^WAVSIFT_SANITIZE:BOOL=//p' "$build/CMakeCache.txt")"
if [ "$build_type" != Release ] || [ "$sanitize" = ON ]; then
  echo "note: $build is a $build_type build (sanitizers: ${sanitize:-OFF}); its timings say little"
fi

generator="$build/bench/wavsift_make_bench_archive"
floor="$build/bench/wavsift_floor"
measure="$build/bench/wavsift_measure"
wavsift="$build/wavsift"
baseline="${BASELINE:-}"
if [ -n "$baseline" ] && [ ! -x "$baseline" ]; then
  echo "BASELINE=$baseline is not a program"; exit 2
fi
cache="${BENCH_CACHE:-}"
[ -z "$cache" ] || mkdir -p "$cache"

tmp="$(mktemp -d "${BENCH_TMP:-${TMPDIR:-/tmp}}/wavsift-bench.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM

# Median of the numbers on standard input.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Runs one program with a fresh, empty output directory and appends "seconds maxrss_kib" to
# its results file; a failed run ends the benchmark.
timed_run() {
  local name="$1"; shift
  rm -rf "$tmp/out-$name"
  mkdir "$tmp/out-$name"
  sync
  local line
  line="$("$measure" "$tmp/out-$name" "$tmp/stdout-$name" "$@")"
  set -- $line
  # seconds S maxrss_kib K user U system Y status C
  if [ "${10}" != 0 ]; then
    echo "$name failed with status ${10} on the $size MiB archive"; exit 1
  fi
  echo "$2 $4" >>"$tmp/results-$name"
}

echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(uname -sr)"
echo "build: $build ($build_type); $runs runs per size, medians; ratio = median of wavsift/floor per run"
[ -z "$baseline" ] || echo "baseline: $baseline; against baseline = median of wavsift/baseline per run"
printf '%-8s %7s %9s %9s %10s %7s %9s %9s %10s %s\n' \
  "size" "sounds" "wave MiB" "floor s" "wavsift s" "ratio" "MiB/s" "s/MiB" "peak RSS" "outputs"
status=0
summary=""
baseline_lines=""
for size in $sizes; do
  # The archive and its wave list live in the cache when there is one, reused once made.
  place="${cache:-$tmp}"
  archive="$place/bench-$size.brsar"
  list="$place/bench-$size.waves"
  if [ -f "$place/bench-$size.made" ]; then
    made="$(cat "$place/bench-$size.made")"
  else
    made="$("$generator" "$archive" "$list" "$size")"
    echo "$made" >"$place/bench-$size.made"
  fi
  echo "$made" >"$tmp/made-$size"
  sounds="$(wc -l <"$list")"
  wave_mib="$(awk '{ s += $2 * 8 } END { printf "%.2f", s / 1048576 }' "$list")"
  rm -f "$tmp"/results-*
  for run in $(seq 1 "$runs"); do
    # Alternate which goes first, so that neither always meets the other's leftovers.
    if [ $((run % 2)) = 1 ]; then
      timed_run floor "$floor" "$archive" "$list"
      timed_run wavsift "$wavsift" "$archive"
      [ -z "$baseline" ] || timed_run baseline "$baseline" "$archive"
    else
      [ -z "$baseline" ] || timed_run baseline "$baseline" "$archive"
      timed_run wavsift "$wavsift" "$archive"
      timed_run floor "$floor" "$archive" "$list"
    fi
  done
  floor_s="$(cut -d' ' -f1 "$tmp/results-floor" | median)"
  wavsift_s="$(cut -d' ' -f1 "$tmp/results-wavsift" | median)"
  ratio="$(paste -d' ' "$tmp/results-wavsift" "$tmp/results-floor" | awk '{ print $1 / $3 }' | median)"
  rss_kib="$(cut -d' ' -f2 "$tmp/results-wavsift" | sort -n | tail -n 1)"
  # The outputs of the last runs, file by file and byte by byte.
  if diff -r -q "$tmp/out-floor" "$tmp/out-wavsift" >"$tmp/diff" 2>&1 &&
     [ "$(find "$tmp/out-wavsift" -type f | wc -l)" = "$sounds" ]; then
    outputs="identical ($(du -s -b "$tmp/out-wavsift" | cut -f1) bytes in $sounds files)"
  else
    outputs="DIFFERENT"
    head -n 5 "$tmp/diff"
    status=1
  fi
  printf '%-8s %7s %9s %9.3f %10.3f %7.3f %9.1f %9.5f %7.2f MiB %s\n' \
    "$size MiB" "$sounds" "$wave_mib" "$floor_s" "$wavsift_s" "$ratio" \
    "$(awk -v m="$wave_mib" -v s="$wavsift_s" 'BEGIN { print m / s }')" \
    "$(awk -v m="$wave_mib" -v s="$wavsift_s" 'BEGIN { print s / m }')" \
    "$(awk -v k="$rss_kib" 'BEGIN { print k / 1024 }')" "$outputs"
  summary="$summary$size $(awk -v m="$wave_mib" -v s="$wavsift_s" 'BEGIN { print s / m }') $rss_kib"$'\n'
  if [ -n "$baseline" ]; then
    baseline_s="$(cut -d' ' -f1 "$tmp/results-baseline" | median)"
    against="$(paste -d' ' "$tmp/results-wavsift" "$tmp/results-baseline" | awk '{ print $1 / $3 }' | median)"
    if cmp -s "$tmp/stdout-wavsift" "$tmp/stdout-baseline" && diff -r -q "$tmp/out-wavsift" "$tmp/out-baseline" >/dev/null 2>&1; then
      same="same report and files"
    else
      same="REPORT OR FILES DIFFER"
      status=1
    fi
    baseline_lines="$baseline_lines$(printf '%-8s baseline %.3f s, wavsift %.3f s, against baseline %.3f; %s' \
      "$size MiB" "$baseline_s" "$wavsift_s" "$against" "$same")"$'\n'
  fi
  [ -n "$cache" ] || rm -f "$archive" "$list" "$place/bench-$size.made"
  rm -rf "$tmp/out-floor" "$tmp/out-wavsift" "$tmp/out-baseline"
done
printf '%s' "$baseline_lines"
for size in $sizes; do
  echo "archive $size MiB: $(cat "$tmp/made-$size")"
done
# Growth from the smallest to the largest size: seconds per MiB and peak resident memory.
awk 'NF == 3 { if (first == "") { first = $2; rss0 = $3; s0 = $1 } last = $2; rss1 = $3; s1 = $1 }
     END { if (s1 != s0) printf "from %s to %s MiB: seconds per MiB %+.1f%%, peak RSS %+d KiB\n",
                                 s0, s1, 100 * (last / first - 1), rss1 - rss0 }' <<<"$summary"
exit "$status"
