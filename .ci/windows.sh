#!/usr/bin/env bash
# The Windows pass: wavsift and its tests cross-built with MinGW-w64 and run under Wine, and
# the zip package made from that build.
# WAVSIFT_WINDOWS_BUILD names the build directory (default build-windows); WINEPREFIX is honoured.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
build="${WAVSIFT_WINDOWS_BUILD:-build-windows}"
source .ci/phases.sh

# Packages a fresh machine may lack: the cross compiler, Wine, and GoogleTest's sources.
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null || missing+=(wine)
[ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
[ -e /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
command -v man >/dev/null || missing+=(man-db)
if [ "${#missing[@]}" -gt 0 ]; then
  echo "== installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
phase_done packages

# Wine's notes stay out of the output, and every Wine process started here sends its output
# nowhere: the background services Wine starts keep the output of the process that started them.
export WINEDEBUG=-all
prefix="${WINEPREFIX:-$HOME/.wine}"
if [ ! -e "$prefix/system.reg" ]; then
  echo "== making the Wine prefix $prefix"
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
fi
# One wineserver for the build's test discovery and for the tests, its services started once.
# (A server that runs already is used as it is.)
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineserver -p </dev/null >/dev/null 2>&1 || true
wine cmd.exe /c exit </dev/null >/dev/null 2>&1
phase_done "Wine prefix and server"

echo "== cross build in $build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs"
phase_done "cross build"

echo "== tests under Wine"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
phase_done "tests under Wine"

echo "== install rules and the manual page"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"; wineserver -k >/dev/null 2>&1 || true' EXIT
cmake --install "$build" --prefix "$stage" >/dev/null
exe="$stage/bin/wavsift.exe"
page="$stage/share/man/man1/wavsift.1"
[ -f "$exe" ] || { echo "cmake --install did not install $exe"; exit 1; }
[ -f "$page" ] || { echo "cmake --install did not install $page"; exit 1; }
# Linked statically: only DLLs that every Windows has.
dlls="$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')"
if grep -qiE 'libstdc|libgcc|libwinpthread' <<<"$dlls"; then
  echo "wavsift.exe needs DLLs of the compiler: $dlls"; exit 1
fi
man -l "$page" >"$stage/page.txt" 2>/dev/null || true
grep -q '^SYNOPSIS' "$stage/page.txt" || { echo "man -l does not render $page"; exit 1; }
echo "installed $exe (DLLs: $dlls) and $page"
phase_done install

# The zip package, from this build; .ci/packages.sh checks it.
echo "== the zip package"
rm -f "$build"/wavsift-*-win64.zip
cmake --build "$build" --target package >"$stage/cpack.log" 2>&1 || { cat "$stage/cpack.log"; exit 1; }
zip="$(ls "$build"/wavsift-*-win64.zip 2>/dev/null || true)"
[ -n "$zip" ] || { cat "$stage/cpack.log"; echo "the package target made no zip"; exit 1; }
echo "made $zip"
phase_done "zip package"

echo "== Windows pass passed"
