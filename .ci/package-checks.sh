# Sourced by the CI scripts that check the packages and run a packaged, installed or
# cross-built tool on the demo archive to compare it with the native build. Its functions need
# $work (a temporary directory) and $demo (the demo archive). Every run gets the archive as
# ../demo.brsar, which the report's second line names, from an empty directory out/ beside a
# copy of it.

# fail MESSAGE: prints MESSAGE on standard error and ends the script.
fail() { echo "$*" >&2; exit 1; }

# run_demo NAME DIR COMMAND...: copies the demo archive to DIR/demo.brsar and runs
# COMMAND ../demo.brsar in the new empty directory DIR/out; the report goes to $work/NAME.report,
# the messages to $work/NAME.errors, the exit status to $work/NAME.status. A COMMAND that runs
# elsewhere (in a chroot) changes to the same directory there itself.
run_demo() {
  local name="$1" dir="$2"
  shift 2
  mkdir -p "$dir"
  rm -rf "$dir/out"
  mkdir "$dir/out"
  cp "$demo" "$dir/demo.brsar"
  echo "$dir/out" >"$work/$name.files"
  local status=0
  (cd "$dir/out" && "$@" ../demo.brsar >"$work/$name.report" 2>"$work/$name.errors" </dev/null) || status=$?
  echo "$status" >"$work/$name.status"
}

# same_as_built NAME: the run NAME printed the report and the messages, wrote the files and
# exited with the status of the run called built.
same_as_built() {
  local name="$1"
  cmp -s "$work/built.status" "$work/$name.status" ||
    fail "$name: exit status $(cat "$work/$name.status"), the built tool's $(cat "$work/built.status")"
  cmp -s "$work/built.report" "$work/$name.report" ||
    { diff "$work/built.report" "$work/$name.report" | head -20 || true; fail "$name: the report differs from the built tool's"; }
  cmp -s "$work/built.errors" "$work/$name.errors" ||
    { diff "$work/built.errors" "$work/$name.errors" | head -20 || true; fail "$name: the messages differ from the built tool's"; }
  diff -r "$(cat "$work/built.files")" "$(cat "$work/$name.files")" >/dev/null ||
    { diff -rq "$(cat "$work/built.files")" "$(cat "$work/$name.files")" | head -20 || true; fail "$name: the files differ from the built tool's"; }
  echo "$name: the same report ($(wc -l <"$work/$name.report") lines), messages and files" \
    "($(find "$(cat "$work/$name.files")" -type f | wc -l)) as the built tool"
}

# tool_version BUILD: the version that BUILD/wavsift's first line shows, which names the packages.
tool_version() {
  local version
  version="$("$1/wavsift" 2>/dev/null | sed -n 's/^wavsift //p' || true)"
  [ -n "$version" ] || fail "$1/wavsift prints no banner"
  echo "$version"
}

# run_built BUILD: the reference run, BUILD/wavsift on the demo archive, which must exit with 0
# and write WAV files.
run_built() {
  run_demo built "$work/built" "$(realpath "$1/wavsift")"
  [ "$(cat "$work/built.status")" = 0 ] || fail "the built tool exits with $(cat "$work/built.status") on the demo archive"
  [ "$(find "$work/built/out" -name '*.wav' | wc -l)" -gt 0 ] || fail "the built tool wrote no WAV file"
}

# same_files LISTING EXPECTED: the listing holds exactly the paths expected (one per line).
same_files() {
  local listing="$1" expected="$2"
  if [ "$(sort <<<"$listing")" != "$(sort <<<"$expected")" ]; then
    echo "expected:"; echo "$expected"; echo "found:"; echo "$listing"
    return 1
  fi
}

# The files of a Linux tar.gz, below the prefix it is unpacked into.
tgz_files="bin/wavsift
share/man/man1/wavsift.1
share/doc/wavsift/README.md
share/doc/wavsift/LICENSE"

# The files of the .deb, as installed.
deb_files="/usr/bin/wavsift
/usr/share/man/man1/wavsift.1.gz
/usr/share/doc/wavsift/README.md
/usr/share/doc/wavsift/LICENSE
/usr/share/doc/wavsift/copyright
/usr/share/doc/wavsift/changelog.gz"

# tgz_listing TGZ: the regular files of a tar.gz, one per line.
tgz_listing() {
  tar -tzvf "$1" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}'
}
