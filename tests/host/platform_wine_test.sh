#!/usr/bin/env bash
# Builds the host's platform layer and its tests for Windows with mingw-w64 and runs them under
# wine in a fresh prefix, without a display.
set -euo pipefail
src=$FENWA_SOURCE_DIR
out=$FENWA_BUILD_DIR/platform-mingw
cmake -S "$src/host/platform" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake" >/dev/null
cmake --build "$out" >/dev/null
prefix=$(mktemp -d)
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$prefix"' EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine "$out/platform_test.exe"
