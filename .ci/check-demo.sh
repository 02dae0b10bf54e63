#!/usr/bin/env bash
# Checks a run on the demo archive: every WAV file the manifest lists is there, nothing else,
# and sox's own reader agrees with the rate and sample count the demo's builder encoded.
# Usage: check-demo.sh MANIFEST OUTPUT_DIR
set -euo pipefail
manifest="$1"
out="$2"
failures=0
listed=0
while IFS=$'\t' read -r path rate samples; do
  listed=$((listed + 1))
  file="$out/$path"
  if [ ! -f "$file" ]; then
    echo "missing: $path"; failures=$((failures + 1)); continue
  fi
  got_rate="$(soxi -r "$file")"
  got_samples="$(soxi -s "$file")"
  got_channels="$(soxi -c "$file")"
  if [ "$got_rate" != "$rate" ] || [ "$got_samples" != "$samples" ] || [ "$got_channels" != 1 ]; then
    echo "mismatch: $path: rate $got_rate samples $got_samples channels $got_channels, expected $rate $samples 1"
    failures=$((failures + 1))
  fi
done < "$manifest"
written="$(find "$out" -name '*.wav' | wc -l)"
if [ "$written" -ne "$listed" ]; then
  echo "the demo wrote $written WAV files, the manifest lists $listed"; failures=$((failures + 1))
fi
if [ "$listed" -eq 0 ] || [ "$failures" -ne 0 ]; then
  echo "demo check failed"; exit 1
fi
echo "demo check: $listed WAV files agree with soxi"
