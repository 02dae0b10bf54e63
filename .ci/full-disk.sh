#!/usr/bin/env bash
# Runs that end on a full disk or on something in the way, each on a fresh tmpfs of its own, with
# the tool as built (its threads writing the files) and with a reference that writes them one at
# a time: by default the same tool held to one core, or REFERENCE=PATH (the tool of an earlier
# build, say). Both must give the same report and messages byte for byte, alone and in one log
# (2>&1), the same exit status, and leave the same directories and files, byte for byte. The
# tmpfs sizes run from a few pages to more than the files take, so that the disk fills at many
# points of the walk. Needs root to mount; where no tmpfs can be mounted it says so and passes.
#
# usage: .ci/full-disk.sh [BUILD_DIR]    (default build; its wavsift, demo.brsar and bench
#                                         archive maker are used)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build}" && pwd)"
tool="$build/wavsift"
maker="$build/bench/wavsift_make_bench_archive"
[ -x "$tool" ] && [ -f "$build/demo.brsar" ] && [ -x "$maker" ] ||
  { echo "$build holds no built wavsift, demo.brsar and bench archive maker"; exit 2; }

work="$(mktemp -d)"
mounted=()
cleanup() {
  for point in "${mounted[@]}"; do umount "$point" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/probe"
if ! mount -t tmpfs -o size=64k tmpfs "$work/probe" 2>/dev/null; then
  echo "full-disk runs skipped: no tmpfs can be mounted here (they need root)"
  exit 0
fi
umount "$work/probe"

# The reference: another tool, or this one held to one core, where it writes every file itself.
if [ -n "${REFERENCE:-}" ]; then
  reference=("$REFERENCE")
else
  core="$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')"
  reference=(taskset -c "$core" "$tool")
fi

"$maker" "$work/bench.brsar" "$work/bench.waves" 3 >/dev/null
archives=("$build/demo.brsar" "$work/bench.brsar")

# A listing of everything below a directory: kind, size and checksum, path by path.
listing() {
  (cd "$1" && find . -mindepth 1 -printf '%y %s %p\n' | LC_ALL=C sort -k3 | while read -r kind size path; do
     if [ "$kind" = f ]; then echo "f $size $(sha1sum <"$path" | cut -d' ' -f1) $path"; else echo "$kind $path"; fi
   done)
}

# run NAME SIZE PREPARE ARCHIVE PROGRAM...: the program on a fresh tmpfs of SIZE bytes that
# PREPARE (a function name, or none) sets up, twice: once with its output in two files, once in
# one; writes NAME.out, NAME.err, NAME.log, NAME.status, NAME.tree and NAME.log-tree.
run() {
  local name="$1" size="$2" prepare="$3" archive="$4"; shift 4
  local pass point status
  for pass in apart together; do
    point="$work/mnt-$name-$pass"
    mkdir -p "$point"
    mount -t tmpfs -o "size=$size" tmpfs "$point"
    mounted+=("$point")
    [ "$prepare" = none ] || "$prepare" "$point"
    status=0
    if [ "$pass" = apart ]; then
      (cd "$point" && "$@" "$archive" >"$work/$name.out" 2>"$work/$name.err") || status=$?
      echo "$status" >"$work/$name.status"
      listing "$point" >"$work/$name.tree"
    else
      (cd "$point" && "$@" "$archive" >"$work/$name.log" 2>&1) || status=$?
      echo "$status" >>"$work/$name.status"
      listing "$point" >"$work/$name.log-tree"
    fi
    umount "$point"
    mounted=("${mounted[@]:0:${#mounted[@]}-1}")
  done
}

# What may stand in the way, chosen from the files of a whole run in the order the walk makes
# them (file_order): a file where the group directory that comes last must go, a directory where
# the middle file must go, and older files of the names of a quarter and three quarters through.
file_for_a_group() {
  local group
  group="$(sed 's|/[^/]*$||' "$work/order" | awk '!seen[$0]++' | tail -n 1)"
  mkdir -p "$1/$(dirname "$group")"
  echo "not a directory" >"$1/$group"
}
directory_for_a_file() {
  mkdir -p "$1/$(sed -n "$(( $(wc -l <"$work/order") / 2 + 1 ))p" "$work/order")"
}
older_files() {
  local count file
  count="$(wc -l <"$work/order")"
  for file in "$(sed -n "$((count / 4 + 1))p" "$work/order")" "$(sed -n "$((count * 3 / 4 + 1))p" "$work/order")"; do
    mkdir -p "$1/$(dirname "$file")"
    echo "an older file" >"$1/$file"
  done
}

checked=0
failed=0
for archive in "${archives[@]}"; do
  # The bytes the files take when all fit, in pages as tmpfs counts them.
  point="$work/full"
  mkdir -p "$point"
  (cd "$point" && "$tool" "$archive" >"$work/full.out" 2>&1)
  # The files in the order the report names their sounds.
  sed -n '/^sounds:$/,$p' "$work/full.out" | cut -f1 | sed 's/$/.wav/' | while read -r file; do
    if [ -f "$point/$file" ]; then echo "$file"; fi
  done | awk '!seen[$0]++' >"$work/order"
  full="$(find "$point" -type f -printf '%s\n' | awk '{ s += int(($1 + 4095) / 4096) * 4096 } END { print s }')"
  rm -rf "$point"
  sizes=(4096 16384)
  for percent in 5 17 33 50 71 88 97 99; do sizes+=($((full * percent / 100 / 4096 * 4096 + 4096))); done
  sizes+=($((full + 1048576)))
  cases=()
  for size in "${sizes[@]}"; do cases+=("$size none"); done
  for prepare in file_for_a_group directory_for_a_file older_files; do cases+=("$((full + 1048576)) $prepare"); done
  cases+=("$((full / 2 / 4096 * 4096)) older_files")
  for entry in "${cases[@]}"; do
    read -r size prepare <<<"$entry"
    run tool "$size" "$prepare" "$archive" "$tool"
    run reference "$size" "$prepare" "$archive" "${reference[@]}"
    checked=$((checked + 1))
    what="$(basename "$archive") on $size bytes ($prepare)"
    same=1
    for part in out err log status tree log-tree; do
      if ! cmp -s "$work/tool.$part" "$work/reference.$part"; then
        echo "DIFFERENT $part: $what"; diff "$work/reference.$part" "$work/tool.$part" | head -n 8; same=0
      fi
    done
    if [ "$same" = 1 ]; then
      echo "same: $what: status $(head -n 1 "$work/tool.status"), $(grep -c '^f' "$work/tool.tree" || true) files, $(tail -n 1 "$work/tool.err" 2>/dev/null || true)"
    else
      failed=$((failed + 1))
    fi
  done
done
echo "$((checked - failed)) passed, $failed failed"
[ "$failed" = 0 ]
