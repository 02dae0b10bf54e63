#!/usr/bin/env bash
# The packages as a user meets them. Makes the .tar.gz and the .deb in the native build BUILD
# (default build, which must hold the built tool and demo archive), takes the zip that
# .ci/windows.sh made in WAVSIFT_WINDOWS_BUILD (default build-windows), and checks
# - the .deb: what dpkg-deb shows of it, lintian (no error), and its manual page;
# - the .tar.gz: its files, unpacked into an empty directory, and a statically linked tool;
# - the zip: its files, unpacked into an empty directory, wavsift.txt with CR LF line ends.
# The unpacked tool runs on the demo archive and must print the report and write the files
# that BUILD/wavsift does (wavsift.exe runs under Wine: the same files, and the same report
# once its CR LF line ends are read as LF). .ci/linux.sh installs the .deb into a minimal
# Debian root and runs the tar.gz's tool on an older Debian.
# Usage: packages.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
windows_build="${WAVSIFT_WINDOWS_BUILD:-build-windows}"
source .ci/phases.sh
source .ci/package-checks.sh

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
cleanup() {
  if [ -n "${WINE_STARTED:-}" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== making the packages in $build"
rm -f "$build"/wavsift-*-Linux-x86_64.tar.gz "$build"/wavsift_*_amd64.deb
cmake --build "$build" --target package -j"$(nproc)" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "the package target failed"; }
[ -x "$build/wavsift" ] && [ -f "$build/demo.brsar" ] || fail "$build holds no built wavsift and demo.brsar"
version="$(tool_version "$build")"
tgz="$build/wavsift-$version-Linux-x86_64.tar.gz"
deb="$build/wavsift_${version}_amd64.deb"
zip="$windows_build/wavsift-$version-win64.zip"
[ -f "$zip" ] || fail "no $zip: .ci/windows.sh makes it"
for package in "$tgz" "$deb"; do
  [ -f "$package" ] || { cat "$work/cpack.log"; fail "the package target did not make $package"; }
  echo "made $package"
done
phase_done "making the packages"

# The reference: the built tool on the demo archive.
demo="$(realpath "$build/demo.brsar")"
run_built "$build"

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
same_files "$(awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $6}' "$work/deb.contents")" "$deb_files" || fail "the .deb holds other files"

echo "== lintian"
# Errors fail the check; every other tag is shown. (Lintian's note that it runs as root is not.)
status=0
lintian --display-info --display-experimental --pedantic --fail-on error "$deb" >"$work/lintian.txt" 2>&1 || status=$?
grep -v '^running with root privileges is not recommended' "$work/lintian.txt" || true
[ "$status" = 0 ] || fail "lintian reports errors on $deb (exit status $status)"
echo "lintian reports no error"
phase_done "the .deb's contents and lintian"

echo "== the .deb's manual page"
mkdir "$work/deb-unpacked"
dpkg-deb -x "$deb" "$work/deb-unpacked"
MANWIDTH=80 man -l "$work/deb-unpacked/usr/share/man/man1/wavsift.1.gz" 2>"$work/man.errors" >"$work/man.txt" </dev/null ||
  { cat "$work/man.errors"; fail "the .deb's manual page does not render"; }
grep -q '^SYNOPSIS' "$work/man.txt" && grep -q 'wavsift infile.brsar' "$work/man.txt" || fail "the .deb's manual page renders no synopsis"
[ ! -s "$work/man.errors" ] || { cat "$work/man.errors"; fail "man complains about the .deb's manual page"; }
echo "the .deb's manual page renders $(wc -l <"$work/man.txt") lines"
phase_done "the .deb's manual page"

echo "== the .tar.gz: $tgz"
tar -tzvf "$tgz"
same_files "$(tgz_listing "$tgz")" "$tgz_files" || fail "the .tar.gz holds other files"
mkdir "$work/tgz-unpacked"
tar -xzf "$tgz" -C "$work/tgz-unpacked"
kind="$(file -b "$work/tgz-unpacked/bin/wavsift")"
grep -q 'statically linked' <<<"$kind" && grep -q 'x86-64' <<<"$kind" && grep -q 'stripped' <<<"$kind" && ! grep -q 'not stripped' <<<"$kind" ||
  fail "the .tar.gz's bin/wavsift is no stripped static x86-64 program: $kind"
echo "bin/wavsift: $kind"
cmp -s LICENSE "$work/tgz-unpacked/share/doc/wavsift/LICENSE" || fail "the .tar.gz's LICENSE is not the project's"
man -l "$work/tgz-unpacked/share/man/man1/wavsift.1" 2>/dev/null </dev/null | grep -q '^SYNOPSIS' || fail "the .tar.gz's manual page does not render"
run_demo tgz "$work/tgz" "$work/tgz-unpacked/bin/wavsift"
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
run_demo zip "$work/zip" wine "$work/zip-unpacked/wavsift.exe"
lines="$(wc -l <"$work/zip.report")"
[ "$lines" -gt 0 ] && [ "$(grep -c $'\r$' "$work/zip.report")" = "$lines" ] || fail "zip: the report's lines do not end in CR LF"
tr -d '\r' <"$work/zip.report" >"$work/zip.report.lf"
mv "$work/zip.report.lf" "$work/zip.report"
same_as_built zip
phase_done "the zip under Wine"

echo "== packages checked"
