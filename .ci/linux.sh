#!/usr/bin/env bash
# The Linux systems the packages are for, and the emulated hosts that run the whole suite:
# - Debian 11 (a minimal root, debootstrap --variant=minbase bullseye): the x86-64 tar.gz
#   unpacked there and its tool run;
# - Debian 12 (a fresh copy of a minimal bookworm root): the .deb installed with dpkg -i, the
#   installed tool run, and dpkg -r leaving none of its files;
# - arm64 and s390x (big-endian): cross builds whose whole suites run under qemu-user, with as
#   many tests as the native suite; each cross-built tool run under its emulator, and the arm64
#   tar.gz, which must hold a static aarch64 tool, unpacked and run the same way.
# Every run is on the demo archive and must print the report and messages and write the files
# of the native build BUILD (default build), in which .ci/packages.sh made the packages.
# WAVSIFT_ROOTS: where the minimal roots are kept between runs (default /var/cache/wavsift-ci);
# DEBIAN_MIRROR: where debootstrap takes Debian's packages (default http://deb.debian.org/debian).
# debootstrap and chroot need root.
# Usage: linux.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
build="${1:-build}"
roots="${WAVSIFT_ROOTS:-/var/cache/wavsift-ci}"
mirror="${DEBIAN_MIRROR:-http://deb.debian.org/debian}"
cross_arches=(aarch64 s390x)
source .ci/phases.sh
source .ci/package-checks.sh

# Packages a fresh machine may lack: debootstrap, qemu-user, the cross compilers and
# GoogleTest's sources for them, and file.
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v debootstrap >/dev/null || missing+=(debootstrap)
command -v file >/dev/null || missing+=(file)
for arch in "${cross_arches[@]}"; do
  command -v "qemu-$arch" >/dev/null || missing+=(qemu-user)
  command -v "$arch-linux-gnu-g++" >/dev/null || missing+=("g++-$arch-linux-gnu")
done
[ -e /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
if [ "${#missing[@]}" -gt 0 ]; then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  echo "== installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
phase_done packages

[ -x "$build/wavsift" ] && [ -f "$build/demo.brsar" ] || fail "$build holds no built wavsift and demo.brsar"
version="$(tool_version "$build")"
tgz="$build/wavsift-$version-Linux-x86_64.tar.gz"
deb="$build/wavsift_${version}_amd64.deb"
for package in "$tgz" "$deb"; do
  [ -f "$package" ] || fail "no $package: .ci/packages.sh makes it"
done

work="$(mktemp -d)"
bookworm_run="$roots/bookworm.run"
check_dir=""
cleanup() {
  rm -rf "$work" "$bookworm_run"
  if [ -n "$check_dir" ]; then rm -rf "$check_dir"; fi
}
trap cleanup EXIT

demo="$(realpath "$build/demo.brsar")"
run_built "$build"

# minimal_root SUITE: prints the path of a minimal root of Debian SUITE, made when missing. A
# root is moved into place only once debootstrap has finished, so one that is there is whole.
minimal_root() {
  local suite="$1"
  local root="$roots/$suite"
  if [ ! -d "$root" ]; then
    echo "== making a minimal Debian $suite root in $root" >&2
    mkdir -p "$roots"
    rm -rf "$root.partial"
    debootstrap --variant=minbase "$suite" "$root.partial" "$mirror" >"$work/debootstrap-$suite.log" 2>&1 ||
      { tail -20 "$work/debootstrap-$suite.log" >&2; fail "debootstrap $suite failed"; }
    mv "$root.partial" "$root"
  fi
  echo "$root"
}

echo "== Debian 11: the x86-64 tar.gz, $tgz"
bullseye="$(minimal_root bullseye)"
echo "$(chroot "$bullseye" cat /etc/debian_version) with $(chroot "$bullseye" ldd --version | head -1)"
check_dir="$bullseye/wavsift-check"
rm -rf "$check_dir"
mkdir -p "$check_dir/prefix"
cp "$tgz" "$check_dir/wavsift.tar.gz"
chroot "$bullseye" tar -xzf /wavsift-check/wavsift.tar.gz -C /wavsift-check/prefix
run_demo debian11 "$check_dir" chroot "$bullseye" /bin/sh -c 'cd /wavsift-check/out && exec /wavsift-check/prefix/bin/wavsift "$@"' sh
same_as_built debian11
rm -rf "$check_dir"
check_dir=""
phase_done "Debian 11"

echo "== Debian 12: the .deb, $deb"
bookworm="$(minimal_root bookworm)"
rm -rf "$bookworm_run"
cp -a "$bookworm" "$bookworm_run"
echo "$(chroot "$bookworm_run" cat /etc/debian_version) with $(chroot "$bookworm_run" ldd --version | head -1)"
cp "$deb" "$bookworm_run/tmp/wavsift.deb"
chroot "$bookworm_run" dpkg -i /tmp/wavsift.deb >/dev/null
rm "$bookworm_run/tmp/wavsift.deb"
[ "$(chroot "$bookworm_run" /bin/sh -c 'command -v wavsift')" = /usr/bin/wavsift ] ||
  fail "wavsift is not on the PATH as /usr/bin/wavsift after dpkg -i"
for file in $deb_files; do
  [ -f "$bookworm_run$file" ] || fail "dpkg -i did not install $file"
done
run_demo debian12 "$bookworm_run/wavsift-check" chroot "$bookworm_run" /bin/sh -c 'cd /wavsift-check/out && exec wavsift "$@"' sh
same_as_built debian12
rm -rf "$bookworm_run/wavsift-check"
chroot "$bookworm_run" dpkg -r wavsift >/dev/null
status="$(chroot "$bookworm_run" dpkg-query -W -f='${db:Status-Status}' wavsift 2>/dev/null || true)"
[ "$status" = not-installed ] || [ -z "$status" ] || fail "after dpkg -r, wavsift is $status"
left=()
for file in $deb_files /usr/share/doc/wavsift; do
  [ ! -e "$bookworm_run$file" ] || left+=("$file")
done
[ "${#left[@]}" -eq 0 ] || fail "dpkg -r left ${left[*]}"
! chroot "$bookworm_run" /bin/sh -c 'command -v wavsift' >/dev/null || fail "wavsift is still on the PATH after dpkg -r"
echo "dpkg -i installed the .deb, dpkg -r removed every file of it"
rm -rf "$bookworm_run"
phase_done "Debian 12"

native_tests="$(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: //p')"
for arch in "${cross_arches[@]}"; do
  cross="build-$arch"
  echo "== $arch: cross build in $cross, its suite under qemu-$arch"
  cmake -S . -B "$cross" -DCMAKE_TOOLCHAIN_FILE="cmake/$arch-linux-gnu.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$cross" -j"$jobs"
  ctest --test-dir "$cross" --output-on-failure -j"$jobs"
  tests="$(ctest --test-dir "$cross" -N | sed -n 's/^Total Tests: //p')"
  [ "$tests" = "$native_tests" ] || fail "$arch runs $tests tests, the native suite $native_tests"
  echo "$arch: $tests tests, as natively"
  run_demo "$arch" "$work/$arch" "qemu-$arch" "$(realpath "$cross/wavsift")"
  same_as_built "$arch"
  phase_done "$arch"
done

arm64_tgz="build-aarch64/wavsift-$version-Linux-aarch64.tar.gz"
echo "== the arm64 tar.gz: $arm64_tgz"
rm -f "$arm64_tgz"
cmake --build build-aarch64 --target package >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "the arm64 package target failed"; }
[ -f "$arm64_tgz" ] || { cat "$work/cpack.log"; fail "the arm64 package target did not make $arm64_tgz"; }
same_files "$(tgz_listing "$arm64_tgz")" "$tgz_files" || fail "the arm64 tar.gz holds other files"
mkdir "$work/arm64-unpacked"
tar -xzf "$arm64_tgz" -C "$work/arm64-unpacked"
kind="$(file -b "$work/arm64-unpacked/bin/wavsift")"
grep -q 'ARM aarch64' <<<"$kind" && grep -q 'statically linked' <<<"$kind" && grep -q 'stripped' <<<"$kind" &&
  ! grep -q 'not stripped' <<<"$kind" || fail "the arm64 tar.gz's bin/wavsift is no stripped static aarch64 program: $kind"
echo "bin/wavsift: $kind"
run_demo arm64-tgz "$work/arm64-tgz" qemu-aarch64 "$work/arm64-unpacked/bin/wavsift"
same_as_built arm64-tgz
phase_done "the arm64 tar.gz"

echo "== Linux hosts passed"
