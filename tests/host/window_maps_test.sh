#!/usr/bin/env bash
# Starts fenwa under a private X server and checks that its window "fenwa" maps, with no network
# library loaded: libcurl opens with the first request.
set -euo pipefail
out=${FENWA_SCREENSHOT_DIR:-}
run() {
  "$FENWA_BUILD_DIR/fenwa" & pid=$!
  trap 'kill $pid 2>/dev/null || true' EXIT
  if ! timeout 20 xdotool search --sync --onlyvisible --name '^Fenwa$' >/dev/null; then
    echo "window never mapped"; exit 1
  fi
  kill -0 $pid
  if grep -q libcurl "/proc/$pid/maps"; then
    echo "libcurl loaded at start-up"; exit 1
  fi
  if [ -n "$out" ]; then sleep 0.5; import -window root "$out/skeleton.png"; fi
  echo "window mapped"
}
if [ "${1:-}" = "--inside" ]; then run; exit 0; fi
export HOME=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d); trap 'rm -rf "$HOME" "$XDG_RUNTIME_DIR"' EXIT
unset QT_QPA_PLATFORM
xvfb-run -a -s "-noreset -screen 0 1600x1000x24" "$0" --inside
