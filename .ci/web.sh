#!/usr/bin/env bash
# The web edition: the page built with Emscripten as the README says, the page's unit tests
# and the zip writer's test under node, and the browser test, which runs the page in headless
# Chromium and Firefox and in WebKitGTK's MiniBrowser under Xvfb (from disk, and served from
# 127.0.0.1) against the native build's tool on the same archives.
# usage: .ci/web.sh [NATIVE_BUILD_DIR]   (default build; configured here when it is not)
# WAVSIFT_WEB_BUILD names the web build directory (default build-web).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
native="${1:-build}"
web_build="${WAVSIFT_WEB_BUILD:-build-web}"
source .ci/phases.sh
echo "== web edition"

# Packages a fresh machine may lack: Emscripten, esbuild (which puts the page's modules
# together), Chromium, Firefox ESR, WebKitGTK's WebDriver (with MiniBrowser), GStreamer's plugins
# that play a WAV file in it, Xvfb for its window, node and npm, unzip for the zip test, and what
# the native build needs when it is configured here (the browser test builds a small library
# for MiniBrowser with the same C++ compiler).
gst=/usr/lib/x86_64-linux-gnu/gstreamer-1.0
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v emcc >/dev/null || missing+=(emscripten)
command -v esbuild >/dev/null || missing+=(esbuild)
command -v chromium >/dev/null || missing+=(chromium)
command -v firefox-esr >/dev/null || missing+=(firefox-esr)
command -v WebKitWebDriver >/dev/null || missing+=(webkit2gtk-driver)
[ -e "$gst/libgstwavparse.so" ] && [ -e "$gst/libgstautodetect.so" ] || missing+=(gstreamer1.0-plugins-good)
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
command -v unzip >/dev/null || missing+=(unzip)
if [ ! -f "$native/CMakeCache.txt" ]; then
  [ -e /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
  [ -e /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "== installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if [ ! -d web/node_modules/puppeteer-core ] || [ ! -d web/node_modules/axe-core ] || [ ! -d web/node_modules/selenium-webdriver ]; then
  echo "== installing the browser test's node packages (npm ci)"
  npm ci --prefix web --no-audit --no-fund --loglevel=error
fi
phase_done packages

# The native tool, the demo archive and the sample generator, to compare against, and the bench
# archive's maker, for the layout's sweep.
echo "== native build in $native"
[ -f "$native/CMakeCache.txt" ] || cmake -S . -B "$native" >/dev/null
cmake --build "$native" -j"$jobs" --target wavsift demo_archive wavsift_make_web_samples wavsift_make_bench_archive >/dev/null
phase_done "native build"

# The page, by the README's two commands; nothing else is set up for them.
echo "== web build in $web_build"
emcmake cmake -S . -B "$web_build" >/dev/null
cmake --build "$web_build" -j"$jobs"
page="$web_build/wavsift.html"
[ -f "$page" ] || { echo "the web build made no $page"; exit 1; }
echo "made $page ($(wc -c <"$page") bytes)"
phase_done "web build"

echo "== the page's unit tests, the zip writer's test and the browser test (Chromium, Firefox, WebKit from disk and served)"
WAVSIFT_PAGE="$page" WAVSIFT_NATIVE_BUILD="$native" timeout 1800 node --test web/test/*.test.js
phase_done "browser test"

echo "== web edition passed"
