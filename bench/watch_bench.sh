#!/usr/bin/env bash
# Watch-folder reaction time beside inotifywait on the same folder.
#   bench/watch_bench.sh [FILES] [DEBOUNCE_MS]
set -euo pipefail
build=${FENWA_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/fenwa_watch_bench_XXXXXX"); trap 'rm -rf "$work"' EXIT
"$build/bench/bench_watch" "$work" "${1:-20}" "${2:-1000}"
