#!/usr/bin/env bash
# CI's fuzzing: builds the libFuzzer target with clang++ in build-fuzz, writes the seed corpus,
# replays fuzz/regressions/ and fuzzes for about 90 s with one job per core. Any crash, leak,
# sanitizer report, time-out (1 s per input) or failed check fails; the input is kept in the
# artifacts folder that the run prints. A longer run is fuzz/run.sh SECONDS.
set -euo pipefail
cd "$(dirname "$0")/.."
exec fuzz/run.sh "${FUZZ_SECONDS:-90}"
