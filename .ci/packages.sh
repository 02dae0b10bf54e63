#!/usr/bin/env bash
# The packages as a user meets them. Makes the .tar.gz and the .deb in the native build BUILD
# (default build, which must hold the built tool and demo archive), takes the zip that
# .ci/windows.sh made in WAVSIFT_WINDOWS_BUILD (default build-windows), and checks
# - the .deb: what dpkg-deb shows of it, lintian (no error), dpkg -i, the tool on the PATH,
#   man wavsift, and dpkg -r leaving none of its files;
# - the .tar.gz: its files, unpacked into an empty directory;
# - the zip: its files, unpacked into an empty directory, wavsift.txt with CR LF line ends.
# The installed or unpacked tool runs on the demo archive and must print the report and write
# the files that BUILD/wavsift does (wavsift.exe runs under Wine: the same files, and the same
# report once its CR LF line ends are read as LF).
# Usage: packages.sh [BUILD]
# dpkg -i installs into this machine's /usr, so it needs root; the package is removed again
# whatever happens.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
windows_build="${WAVSIFT_WINDOWS_BUILD:-build-windows}"
source .ci/phases.sh
fail() { echo "$*" >&2; exit 1; }

# Packages a fresh machine may lack: dpkg-shlibdeps and file for CPack's .deb, lintian, man.
missing=()
command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
command -v file >/dev/null || missing+=(file)
command -v lintian >/dev/null || missing+=(lintian)
command -v man >/dev/null || missing+=(man-db)
command -v unzip >/dev/null || missing+=(unzip)
if [ "${#missing[@]}" -gt 0 ]; then
  echo "== installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
phase_done packages

[ -f "$build/CMakeCache.txt" ] || fail "$build is no build directory"
work="$(mktemp -d)"
installed=no
cleanup() {
  if [ "$installed" = yes ]; then
    echo "== dpkg -r wavsift (on exit)"
    dpkg -r wavsift >/dev/null || true
  fi
  if [ -n "${WINE_STARTED:-}" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== making the packages in $build"
rm -f "$build"/wavsift-*-Linux-x86_64.tar.gz "$build"/wavsift_*_amd64.deb
cmake --build "$build" --target package -j"$(nproc)" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "the package target failed"; }
[ -x "$build/wavsift" ] && [ -f "$build/demo.brsar" ] || fail "$build holds no built wavsift and demo.brsar"
# The packages are named after the version that the tool's first line shows.
version="$("$build/wavsift" 2>/dev/null | sed -n 's/^wavsift //p' || true)"
[ -n "$version" ] || fail "$build/wavsift prints no banner"
tgz="$build/wavsift-$version-Linux-x86_64.tar.gz"
deb="$build/wavsift_${version}_amd64.deb"
zip="$windows_build/wavsift-$version-win64.zip"
[ -f "$zip" ] || fail "no $zip: .ci/windows.sh makes it"
for package in "$tgz" "$deb"; do
  [ -f "$package" ] || { cat "$work/cpack.log"; fail "the package target did not make $package"; }
  echo "made $package"
done
phase_done "making the packages"

# The reference: the built tool on the demo archive. Every run passes the same absolute path,
# which the report's second line names, and runs in a new empty directory.
demo="$(realpath "$build/demo.brsar")"
# run_demo NAME COMMAND...: runs COMMAND on the demo archive in $work/NAME/, its report in
# $work/NAME.report and its exit status in $work/NAME.status.
run_demo() {
  local name="$1"
  shift
  mkdir "$work/$name"
  local status=0
  (cd "$work/$name" && "$@" "$demo" >"../$name.report" 2>"../$name.errors" </dev/null) || status=$?
  echo "$status" >"$work/$name.status"
}
# same_as_built NAME: the run NAME printed the report and wrote the files of the built tool.
same_as_built() {
  cmp -s "$work/built.status" "$work/$1.status" || fail "$1: exit status $(cat "$work/$1.status"), the built tool's $(cat "$work/built.status")"
  cmp -s "$work/built.report" "$work/$1.report" || { diff "$work/built.report" "$work/$1.report" | head -20 || true; fail "$1: the report differs from the built tool's"; }
  diff -r "$work/built" "$work/$1" >/dev/null || { diff -rq "$work/built" "$work/$1" | head -20 || true; fail "$1: the files differ from the built tool's"; }
  echo "$1: the same report ($(wc -l <"$work/$1.report") lines) and files ($(find "$work/$1" -type f | wc -l)) as the built tool"
}
# same_files FILE LISTING: the listing holds exactly the regular files named (one per line).
same_files() {
  local listing="$1" expected="$2"
  if [ "$(sort <<<"$listing")" != "$(sort <<<"$expected")" ]; then
    echo "expected:"; echo "$expected"; echo "found:"; echo "$listing"
    return 1
  fi
}
run_demo built "$(realpath "$build/wavsift")"
[ "$(cat "$work/built.status")" = 0 ] || fail "the built tool exits with $(cat "$work/built.status") on the demo archive"
[ "$(find "$work/built" -name '*.wav' | wc -l)" -gt 0 ] || fail "the built tool wrote no WAV file"

echo "== the .deb: $deb"
dpkg-deb --info "$deb" >"$work/deb.info"
cat "$work/deb.info"
field() { sed -n "s/^ $1: //p" "$work/deb.info"; }
[ "$(field Package)" = wavsift ] || fail "the .deb's Package field is not wavsift"
[ "$(field Version)" = "$version" ] || fail "the .deb's version is $(field Version), the tool's $version"
[ "$(field Architecture)" = amd64 ] || fail "the .deb's architecture is not amd64"
[ "$(field Section)" = sound ] || fail "the .deb's section is not sound"
[ -n "$(field Maintainer)" ] || fail "the .deb names no maintainer"
grep -q '^ Depends: .*libc6' "$work/deb.info" || fail "the .deb's dependencies do not name libc6"
[ -n "$(field Description)" ] || fail "the .deb has no one-line description"
grep -q '^  [^ ]' "$work/deb.info" || fail "the .deb has no long description"
dpkg-deb --contents "$deb" | tee "$work/deb.contents"
deb_files="/usr/bin/wavsift
/usr/share/man/man1/wavsift.1.gz
/usr/share/doc/wavsift/README.md
/usr/share/doc/wavsift/LICENSE
/usr/share/doc/wavsift/copyright
/usr/share/doc/wavsift/changelog.gz"
same_files "$(awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $6}' "$work/deb.contents")" "$deb_files" || fail "the .deb holds other files"

echo "== lintian"
# Errors fail the check; every other tag is shown. (Lintian's note that it runs as root is not.)
status=0
lintian --display-info --display-experimental --pedantic --fail-on error "$deb" >"$work/lintian.txt" 2>&1 || status=$?
grep -v '^running with root privileges is not recommended' "$work/lintian.txt" || true
[ "$status" = 0 ] || fail "lintian reports errors on $deb (exit status $status)"
echo "lintian reports no error"
phase_done "the .deb's contents and lintian"

echo "== dpkg -i"
status="$(dpkg-query -W -f='${db:Status-Status}' wavsift 2>/dev/null || true)"
case "$status" in
  '' | not-installed | config-files) ;;
  *) fail "a wavsift package is there already ($status): dpkg -r wavsift, then run this again" ;;
esac
for file in $deb_files; do
  [ ! -e "$file" ] || fail "$file is there already, from no package: it would be overwritten and then removed"
done
if command -v wavsift >/dev/null; then
  fail "a wavsift is on the PATH already, $(command -v wavsift): it would hide the package's"
fi
installed=yes
dpkg -i "$deb" >/dev/null
[ "$(command -v wavsift)" = /usr/bin/wavsift ] || fail "wavsift is not on the PATH as /usr/bin/wavsift after dpkg -i"
[ "$(man -w wavsift)" = /usr/share/man/man1/wavsift.1.gz ] || fail "man -w wavsift does not find the package's page"
MANWIDTH=80 man wavsift 2>"$work/man.errors" >"$work/man.txt" </dev/null || { cat "$work/man.errors"; fail "man wavsift fails"; }
grep -q '^SYNOPSIS' "$work/man.txt" && grep -q 'wavsift infile.brsar' "$work/man.txt" || fail "man wavsift renders no synopsis"
[ ! -s "$work/man.errors" ] || { cat "$work/man.errors"; fail "man wavsift complains"; }
echo "man wavsift renders $(wc -l <"$work/man.txt") lines"
run_demo deb wavsift
same_as_built deb

echo "== dpkg -r"
dpkg -r wavsift >/dev/null
installed=no
status="$(dpkg-query -W -f='${db:Status-Status}' wavsift 2>/dev/null || true)"
[ "$status" = not-installed ] || [ -z "$status" ] || fail "after dpkg -r, wavsift is $status"
left=()
for file in $deb_files /usr/share/doc/wavsift; do
  [ ! -e "$file" ] || left+=("$file")
done
[ "${#left[@]}" -eq 0 ] || fail "dpkg -r left ${left[*]}"
! command -v wavsift >/dev/null || fail "wavsift is still on the PATH after dpkg -r"
echo "dpkg -r removed every file of the package"
phase_done "the .deb installed and removed"

echo "== the .tar.gz: $tgz"
tar -tzvf "$tgz"
same_files "$(tar -tzvf "$tgz" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}')" "bin/wavsift
share/man/man1/wavsift.1
share/doc/wavsift/README.md
share/doc/wavsift/LICENSE" || fail "the .tar.gz holds other files"
mkdir "$work/tgz-unpacked"
tar -xzf "$tgz" -C "$work/tgz-unpacked"
cmp -s LICENSE "$work/tgz-unpacked/share/doc/wavsift/LICENSE" || fail "the .tar.gz's LICENSE is not the project's"
man -l "$work/tgz-unpacked/share/man/man1/wavsift.1" 2>/dev/null </dev/null | grep -q '^SYNOPSIS' || fail "the .tar.gz's manual page does not render"
run_demo tgz "$work/tgz-unpacked/bin/wavsift"
same_as_built tgz
phase_done "the .tar.gz"

echo "== the zip: $zip"
unzip -l "$zip"
same_files "$(unzip -Z1 "$zip")" "wavsift.exe
README.md
LICENSE
wavsift.txt" || fail "the zip holds other files"
mkdir "$work/zip-unpacked"
unzip -q "$zip" -d "$work/zip-unpacked"
cmp -s LICENSE "$work/zip-unpacked/LICENSE" || fail "the zip's LICENSE is not the project's"
cmp -s README.md "$work/zip-unpacked/README.md" || fail "the zip's README.md is not the project's"
page="$work/zip-unpacked/wavsift.txt"
[ "$(grep -c $'\r$' "$page")" = "$(wc -l <"$page")" ] || fail "wavsift.txt has lines without CR LF"
grep -q $'^SYNOPSIS\r$' "$page" || fail "wavsift.txt holds no SYNOPSIS"
! LC_ALL=C grep -q $'[^\t\r -~]' "$page" || fail "wavsift.txt holds more than plain ASCII"
echo "wavsift.txt: $(wc -l <"$page") lines of plain ASCII, each ending in CR LF"
dlls="$(x86_64-w64-mingw32-objdump -p "$work/zip-unpacked/wavsift.exe" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')"
if grep -qiE 'libstdc|libgcc|libwinpthread' <<<"$dlls"; then
  fail "the zip's wavsift.exe needs DLLs of the compiler: $dlls"
fi
echo "the zip's wavsift.exe needs only $dlls"

# Wine's services are started first, with their output sent nowhere: started by the run below,
# they would keep its output open (as in .ci/windows.sh).
export WINEDEBUG=-all
WINE_STARTED=yes
wineserver -p </dev/null >/dev/null 2>&1 || true
wine cmd.exe /c exit </dev/null >/dev/null 2>&1
run_demo zip wine "$work/zip-unpacked/wavsift.exe"
lines="$(wc -l <"$work/zip.report")"
[ "$lines" -gt 0 ] && [ "$(grep -c $'\r$' "$work/zip.report")" = "$lines" ] || fail "zip: the report's lines do not end in CR LF"
tr -d '\r' <"$work/zip.report" >"$work/zip.report.lf"
mv "$work/zip.report.lf" "$work/zip.report"
same_as_built zip
phase_done "the zip under Wine"

echo "== packages checked"
